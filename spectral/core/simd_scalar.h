// Plain floats as one-lane vectors: the operations of the loops written once
// over the vector traits (the kernels' tap loops, kernel_tap_loops.h; the
// partitioned FIR's, spectrum_multiply_add.h and partitioned_fir.h) for a
// build without SSE2 (simd::Build, simd_support.h), and the reference their
// vector forms are tested against (the same float operations, lane by lane).
//
// Real-time contract: inline arithmetic only, no state.
#pragma once

namespace simd {

struct Scalar {
    using Vec = float;
    static constexpr unsigned kWidth = 1;

    static Vec load(const float* p) { return *p; }
    static void store(float* p, Vec v) { *p = v; }
    static Vec add(Vec a, Vec b) { return a + b; }
    static Vec sub(Vec a, Vec b) { return a - b; }
    static Vec mul(Vec a, Vec b) { return a * b; }
    static Vec div(Vec a, Vec b) { return a / b; }
    static Vec broadcast(float x) { return x; }

    // p[l] = eight[l] + eight[l + 4] for l < 4.
    static void storeHalvesSum(float* p, const Vec* eight) {
        for (unsigned l = 0; l < 4; ++l) p[l] = eight[l] + eight[l + 4];
    }

    // One complex value from its parts, interleaved at p.
    static void storeInterleaved(float* p, Vec re, Vec im) {
        p[0] = re;
        p[1] = im;
    }
};

}  // namespace simd

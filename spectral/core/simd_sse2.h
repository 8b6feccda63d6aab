// Four-float SSE2 vectors: the operations the FFT's vector passes
// (fft_passes.h), the kernels' tap loops (kernel_tap_loops.h) and the
// partitioned FIR's loops (spectrum_multiply_add.h, partitioned_fir.h) are
// written in, for the path every processor the DLL meets runs.
//
// Every function here is inline SSE2 code. Include this header only where
// SSE2 is the target, never below an AVX target pragma, so that every copy of
// these functions the linker may pick is the same SSE2 code.
#pragma once

#include <emmintrin.h>

namespace simd {

struct Sse2 {
    using Vec = __m128;
    // Floats per vector; a group of the passes holds this many complex values.
    static constexpr unsigned kWidth = 4;

    static Vec load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, Vec v) { _mm_storeu_ps(p, v); }
    static Vec add(Vec a, Vec b) { return _mm_add_ps(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm_sub_ps(a, b); }
    static Vec mul(Vec a, Vec b) { return _mm_mul_ps(a, b); }
    static Vec negate(Vec v) { return _mm_xor_ps(v, _mm_set1_ps(-0.0f)); }
    static Vec broadcast(float x) { return _mm_set1_ps(x); }
    // (a, b, a, b)
    static Vec alternate(float a, float b) { return _mm_setr_ps(a, b, a, b); }

    // Swaps the real and imaginary parts of the two interleaved complex values.
    static Vec swapParts(Vec v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)); }

    // Four interleaved complex values at p as their real and imaginary parts,
    // in order (lane l holds value l) or reversed (lane l holds value 3 - l).
    static void loadInterleaved(const float* p, Vec& re, Vec& im) {
        const Vec v01 = load(p);
        const Vec v23 = load(p + 4);
        re = _mm_shuffle_ps(v01, v23, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm_shuffle_ps(v01, v23, _MM_SHUFFLE(3, 1, 3, 1));
    }
    static void loadInterleavedReversed(const float* p, Vec& re, Vec& im) {
        const Vec v01 = load(p);
        const Vec v23 = load(p + 4);
        re = _mm_shuffle_ps(v23, v01, _MM_SHUFFLE(0, 2, 0, 2));
        im = _mm_shuffle_ps(v23, v01, _MM_SHUFFLE(1, 3, 1, 3));
    }
    static void storeInterleaved(float* p, Vec re, Vec im) {
        store(p, _mm_unpacklo_ps(re, im));
        store(p + 4, _mm_unpackhi_ps(re, im));
    }
    static void storeInterleavedReversed(float* p, Vec re, Vec im) {
        const Vec v01 = _mm_unpacklo_ps(re, im);
        const Vec v23 = _mm_unpackhi_ps(re, im);
        store(p + 4, _mm_shuffle_ps(v01, v01, _MM_SHUFFLE(1, 0, 3, 2)));
        store(p, _mm_shuffle_ps(v23, v23, _MM_SHUFFLE(1, 0, 3, 2)));
    }

    // Half of a bit-reversal tile: rows[r] holds row r's two complex values
    // (columns 0 and 1); column c is stored at out[c] as four real parts,
    // then four imaginary parts (a 4 x 4 transpose of floats).
    static void storeColumns(const Vec (&rows)[4], float* const (&out)[2]) {
        const Vec a = _mm_unpacklo_ps(rows[0], rows[1]);
        const Vec b = _mm_unpackhi_ps(rows[0], rows[1]);
        const Vec c = _mm_unpacklo_ps(rows[2], rows[3]);
        const Vec d = _mm_unpackhi_ps(rows[2], rows[3]);
        store(out[0], _mm_movelh_ps(a, c));
        store(out[0] + 4, _mm_movehl_ps(c, a));
        store(out[1], _mm_movelh_ps(b, d));
        store(out[1] + 4, _mm_movehl_ps(d, b));
    }

    // For the kernels' tap loops (kernel_tap_loops.h).
    static Vec div(Vec a, Vec b) { return _mm_div_ps(a, b); }

    // Two floats from p into the low half of a vector (the high half is
    // unspecified), and the low half back to p.
    static Vec loadHalf(const float* p) { return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)); }
    static void storeHalf(float* p, Vec v) { _mm_storel_pi(reinterpret_cast<__m64*>(p), v); }

    // p[l] = f[l] + f[l + 4] for l < 4, where f is the eight floats of
    // eight[0], eight[1].
    static void storeHalvesSum(float* p, const Vec* eight) { store(p, add(eight[0], eight[1])); }
};

}  // namespace simd

// Eight-float AVX vectors: the operations the FFT's vector passes
// (fft_passes.h) and the kernels' tap loops (kernel_tap_loops.h) are written
// in, for processors that report AVX.
//
// Every function here is inline AVX code. Include this header only below
// QSM_BEGIN_AVX_CODE (simd_support.h), in a file whose every caller checked
// the processor first (fft_avx.cpp, kernel_tap_loops_avx.cpp), so that every
// copy of these functions is AVX code that only such callers reach. FMA is not used: every product and sum is
// rounded on its own, as in the SSE2 and scalar paths.
#pragma once

#include <immintrin.h>

namespace simd {

struct Avx {
    using Vec = __m256;
    // Floats per vector; a group of the passes holds this many complex values.
    static constexpr unsigned kWidth = 8;

    static Vec load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, Vec v) { _mm256_storeu_ps(p, v); }
    static Vec add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm256_sub_ps(a, b); }
    static Vec mul(Vec a, Vec b) { return _mm256_mul_ps(a, b); }
    static Vec negate(Vec v) { return _mm256_xor_ps(v, _mm256_set1_ps(-0.0f)); }
    static Vec broadcast(float x) { return _mm256_set1_ps(x); }
    // (a, b, a, b, ...)
    static Vec alternate(float a, float b) { return _mm256_setr_ps(a, b, a, b, a, b, a, b); }

    // Swaps the real and imaginary parts of the four interleaved complex values.
    static Vec swapParts(Vec v) { return _mm256_permute_ps(v, _MM_SHUFFLE(2, 3, 0, 1)); }

    // Eight interleaved complex values at p as their real and imaginary
    // parts, in order (lane l holds value l) or reversed (lane l holds value
    // 7 - l). Cross-lane permutes (vperm2f128) are slow on some processors
    // that split 256-bit operations in two, so 128-bit loads and stores move
    // halves instead: values load as (0 1 | 4 5) and (2 3 | 6 7), which the
    // in-lane shuffles below put in order.
    static void loadInterleaved(const float* p, Vec& re, Vec& im) {
        const Vec v0 = loadHalves(p, p + 8);
        const Vec v1 = loadHalves(p + 4, p + 12);
        re = evens(v0, v1);
        im = odds(v0, v1);
    }
    static void loadInterleavedReversed(const float* p, Vec& re, Vec& im) {
        const Vec v0 = swapPairs(loadHalves(p + 12, p + 4));
        const Vec v1 = swapPairs(loadHalves(p + 8, p));
        re = evens(v0, v1);
        im = odds(v0, v1);
    }
    static void storeInterleaved(float* p, Vec re, Vec im) {
        storeHalves(p, _mm256_unpacklo_ps(re, im), p + 8);
        storeHalves(p + 4, _mm256_unpackhi_ps(re, im), p + 12);
    }
    static void storeInterleavedReversed(float* p, Vec re, Vec im) {
        storeHalves(p + 12, swapPairs(_mm256_unpacklo_ps(re, im)), p + 4);
        storeHalves(p + 8, swapPairs(_mm256_unpackhi_ps(re, im)), p);
    }

    // Half of a bit-reversal tile: rows[r] holds row r's four complex values
    // (columns 0..3); column c is stored at out[c] as eight real parts, then
    // eight imaginary parts. Transposed within 128-bit lanes: lane 0 of
    // t<f> holds float f of rows 0..3 and lane 1 float f + 4, for f < 4; the
    // same for rows 4..7 in t<f + 4>. Float f of a row is the real (f even)
    // or imaginary part of column f / 2.
    static void storeColumns(const Vec (&rows)[8], float* const (&out)[4]) {
        const Vec t0 = _mm256_unpacklo_ps(rows[0], rows[1]);
        const Vec t1 = _mm256_unpackhi_ps(rows[0], rows[1]);
        const Vec t2 = _mm256_unpacklo_ps(rows[2], rows[3]);
        const Vec t3 = _mm256_unpackhi_ps(rows[2], rows[3]);
        const Vec t4 = _mm256_unpacklo_ps(rows[4], rows[5]);
        const Vec t5 = _mm256_unpackhi_ps(rows[4], rows[5]);
        const Vec t6 = _mm256_unpacklo_ps(rows[6], rows[7]);
        const Vec t7 = _mm256_unpackhi_ps(rows[6], rows[7]);
        // Lane 0 of each register goes to column 0 or 1, lane 1 to 2 or 3.
        storeHalves(out[0], _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), out[2]);
        storeHalves(out[0] + 4, _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0)), out[2] + 4);
        storeHalves(out[0] + 8, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)), out[2] + 8);
        storeHalves(out[0] + 12, _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2)), out[2] + 12);
        storeHalves(out[1], _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), out[3]);
        storeHalves(out[1] + 4, _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0)), out[3] + 4);
        storeHalves(out[1] + 8, _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)), out[3] + 8);
        storeHalves(out[1] + 12, _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2)), out[3] + 12);
    }

    // For the kernels' tap loops (kernel_tap_loops.h).
    static Vec div(Vec a, Vec b) { return _mm256_div_ps(a, b); }

    // Four floats from p into the low half of a vector (the high half is
    // unspecified), and the low half back to p.
    static Vec loadHalf(const float* p) { return _mm256_castps128_ps256(_mm_loadu_ps(p)); }
    static void storeHalf(float* p, Vec v) { _mm_storeu_ps(p, _mm256_castps256_ps128(v)); }

    // p[l] = f[l] + f[l + 4] for l < 4, where f is the eight floats of eight[0].
    static void storeHalvesSum(float* p, const Vec* eight) {
        _mm_storeu_ps(p, _mm_add_ps(_mm256_castps256_ps128(eight[0]), _mm256_extractf128_ps(eight[0], 1)));
    }

private:
    static Vec loadHalves(const float* low, const float* high) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
    }
    static void storeHalves(float* low, Vec v, float* high) {
        _mm_storeu_ps(low, _mm256_castps256_ps128(v));
        _mm_storeu_ps(high, _mm256_extractf128_ps(v, 1));
    }
    // Real (evens) and imaginary (odds) parts of (v0 v1 | v4 v5), (v2 v3 | v6 v7), in order.
    static Vec evens(Vec v0, Vec v1) { return _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)); }
    static Vec odds(Vec v0, Vec v1) { return _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)); }
    // Swaps the two complex values in each 128-bit lane.
    static Vec swapPairs(Vec v) { return _mm256_castpd_ps(_mm256_permute_pd(_mm256_castps_pd(v), 0x5)); }
};

}  // namespace simd

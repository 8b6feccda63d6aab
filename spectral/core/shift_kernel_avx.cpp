// The fractional kernels' AVX loops, used only when the processor and the
// operating system report AVX. As in fft_avx.cpp, this file alone is
// compiled for AVX, through a target pragma placed after every include, and
// everything below it is one of the entry points; FMA is not enabled,
// so every product and sum is rounded on its own, as in the SSE2 loops.

#include "spectral/core/shift_kernel_avx.h"

#include "spectral/core/shift_kernel.h"

// Initialised from cpuRunsAvx() while the library loads, and defined outside the AVX block so that
// kernelsRunAvx() can read it in every build.
const bool kernel_detail::runsAvx = cpuRunsAvx();

#if QSM_KERNEL_HAS_AVX

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

namespace kernel_detail {

// The loops step through the padded taps eight at a time with no remainder, so whole-register
// loads and stores cover every tap.
static_assert(SHIFT_KERNEL_PADDED_TAPS % 8 == 0, "whole registers of taps");

float shiftTapsAvx(float* u, float x, float s, const float* window) {
    const __m256 xv = _mm256_set1_ps(x);
    const __m256 sv = _mm256_set1_ps(s);
    const __m256 pi = _mm256_set1_ps(SHIFT_KERNEL_PI);
    const __m256 sign = _mm256_setr_ps(1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f);
    __m256 lanes = _mm256_setzero_ps();
    // Because j advances by 8, lane l always holds tap j + l, so the fixed (+, -, ...) sign
    // pattern gives + at every even tap.
    for (int j = 0; j < SHIFT_KERNEL_PADDED_TAPS; j += 8) {
        // The whole distance and x are added first, then scaled by pi. Padded taps read a window
        // of 0, so their u is 0 and adds nothing to the sum.
        const __m256 d = _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(SHIFT_KERNEL_DISTANCE + j), xv), pi);
        const __m256 uj = _mm256_mul_ps(_mm256_div_ps(sv, d), _mm256_loadu_ps(window + j));
        _mm256_storeu_ps(u + j, uj);
        lanes = _mm256_add_ps(lanes, _mm256_mul_ps(sign, uj));
    }
    // The lanes are reduced in a fixed order: lane l plus lane l + 4, then (0 + 1) + (2 + 3),
    // which is the order the header states.
    const __m128 half = _mm_add_ps(_mm256_castps256_ps128(lanes), _mm256_extractf128_ps(lanes, 1));
    alignas(16) float part[4];
    _mm_store_ps(part, half);
    return (part[0] + part[1]) + (part[2] + part[3]);
}

void hannTapsAvx(float* g, float x, float s) {
    const __m256 xv = _mm256_set1_ps(x);
    const __m256 sv = _mm256_set1_ps(s);
    const __m256 pi = _mm256_set1_ps(SHIFT_KERNEL_PI);
    const __m256 one = _mm256_set1_ps(1.0f);
    for (int j = 0; j < SHIFT_KERNEL_PADDED_TAPS; j += 8) {
        const __m256 m = _mm256_loadu_ps(SHIFT_KERNEL_DISTANCE + j);
        const __m256 y = _mm256_add_ps(m, xv);
        // With y = m + x, these form 1 - y and 1 + y from the whole part m and x. For tap 15 (m =
        // 1), 1 - y comes out as (1 - 1) - x = -x exactly, not 1 - (1 + x), which would lose x's
        // low bits.
        const __m256 oneMinus = _mm256_sub_ps(_mm256_sub_ps(one, m), xv);
        const __m256 onePlus = _mm256_add_ps(_mm256_add_ps(one, m), xv);
        const __m256 d = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(oneMinus, onePlus), y), pi);
        _mm256_storeu_ps(g + j, _mm256_div_ps(sv, d));
    }
}

void storeScaledTapsAvx(Phasor* taps, const float* u, float re, float im, float scale) {
    const __m256 rv = _mm256_set1_ps(re);
    const __m256 iv = _mm256_set1_ps(im);
    const __m256 sv = _mm256_set1_ps(scale);
    float* out = &taps[0].re;
    int j = 0;
    // For 33 taps the loop runs at j = 0, 8, 16 and 24; the line after the loop writes tap 32 with
    // the same multiply order.
    for (; j + 8 <= SHIFT_KERNEL_TAPS; j += 8) {
        const __m256 uj = _mm256_loadu_ps(u + j);
        const __m256 r = _mm256_mul_ps(_mm256_mul_ps(rv, uj), sv);
        const __m256 i = _mm256_mul_ps(_mm256_mul_ps(iv, uj), sv);
        const __m256 low = _mm256_unpacklo_ps(r, i);   // taps 0, 1 | 4, 5
        const __m256 high = _mm256_unpackhi_ps(r, i);  // taps 2, 3 | 6, 7
        // The unpacks interleave within each 128-bit lane. Mask 0x20 joins the two low lanes into
        // taps 0..3, and 0x31 joins the two high lanes into taps 4..7.
        _mm256_storeu_ps(out + 2 * j, _mm256_permute2f128_ps(low, high, 0x20));
        _mm256_storeu_ps(out + 2 * j + 8, _mm256_permute2f128_ps(low, high, 0x31));
    }
    for (; j < SHIFT_KERNEL_TAPS; ++j) taps[j] = Phasor{re * u[j] * scale, im * u[j] * scale};
}

void addComplexTapsAvx(float* out, const Phasor* taps, int32_t count, Phasor v) {
    const __m256 vr = _mm256_set1_ps(v.re);
    const __m256 vi = _mm256_setr_ps(-v.im, v.im, -v.im, v.im, -v.im, v.im, -v.im, v.im);
    const float* t = &taps[0].re;
    int32_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m256 a = _mm256_loadu_ps(t + 2 * j);
        const __m256 swapped = _mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1));
        // Each (ar, ai) times v: a * vr gives (ar vr, ai vr), and swapped * (-vi, vi) gives (-ai
        // vi, ar vi). Their sum is (ar vr - ai vi, ai vr + ar vi).
        const __m256 p = _mm256_add_ps(_mm256_mul_ps(a, vr), _mm256_mul_ps(swapped, vi));
        _mm256_storeu_ps(out + 2 * j, _mm256_add_ps(_mm256_loadu_ps(out + 2 * j), p));
    }
    // Tails: a count of 33 takes eight passes of four taps, skips this pair step, and finishes tap
    // 32 in the scalar step below.
    if (j + 2 <= count) {
        const __m128 a = _mm_loadu_ps(t + 2 * j);
        const __m128 swapped = _mm_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 p = _mm_add_ps(_mm_mul_ps(a, _mm256_castps256_ps128(vr)), _mm_mul_ps(swapped, _mm256_castps256_ps128(vi)));
        _mm_storeu_ps(out + 2 * j, _mm_add_ps(_mm_loadu_ps(out + 2 * j), p));
        j += 2;
    }
    if (j < count) {
        const Phasor p = multiply(taps[j], v);
        out[2 * j] += p.re;
        out[2 * j + 1] += p.im;
    }
}

}  // namespace kernel_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

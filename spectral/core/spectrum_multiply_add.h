// The frequency-domain multiply-add of partitioned convolution: a stored
// partition spectrum times an input spectrum, added into (or assigned to) a
// delay-line slot. Spectra are kept as split rows, re then im, padded to a
// multiple of four entries (the spare entries zero), so that the loop runs
// over whole groups of four.
//
// Real-time contract: no allocation, no lock, no state.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QSM_SPECTRUM_MAC_SSE2 1
#include <emmintrin.h>
#endif

// What a partition's product does to its delay-line slot.
enum class SpectrumMac { SumIntoTarget, Accumulate, Assign };

// For k < count (a multiple of 4), with the complex product p = H[k] * X[k]:
// SumIntoTarget: target[k] = slot[k] + p; Accumulate: slot[k] += p;
// Assign: slot[k] = p. Rows are split (re, im). The vector path computes the
// same floats as the plain one: the same products and sums in the same order.
template <SpectrumMac mode>
inline void spectrumMultiplyAdd(const float* hr, const float* hi, const float* xr, const float* xi, float* sr,
                                float* si, float* tr, float* ti, int count) {
#ifdef QSM_SPECTRUM_MAC_SSE2
    for (int k = 0; k < count; k += 4) {
        const __m128 a = _mm_loadu_ps(hr + k), b = _mm_loadu_ps(hi + k);
        const __m128 c = _mm_loadu_ps(xr + k), d = _mm_loadu_ps(xi + k);
        const __m128 re = _mm_sub_ps(_mm_mul_ps(a, c), _mm_mul_ps(b, d));
        const __m128 im = _mm_add_ps(_mm_mul_ps(a, d), _mm_mul_ps(b, c));
        if (mode == SpectrumMac::SumIntoTarget) {
            _mm_storeu_ps(tr + k, _mm_add_ps(_mm_loadu_ps(sr + k), re));
            _mm_storeu_ps(ti + k, _mm_add_ps(_mm_loadu_ps(si + k), im));
        } else if (mode == SpectrumMac::Accumulate) {
            _mm_storeu_ps(sr + k, _mm_add_ps(_mm_loadu_ps(sr + k), re));
            _mm_storeu_ps(si + k, _mm_add_ps(_mm_loadu_ps(si + k), im));
        } else {
            _mm_storeu_ps(sr + k, re);
            _mm_storeu_ps(si + k, im);
        }
    }
#else
    for (int k = 0; k < count; ++k) {
        const float re = hr[k] * xr[k] - hi[k] * xi[k];
        const float im = hr[k] * xi[k] + hi[k] * xr[k];
        if (mode == SpectrumMac::SumIntoTarget) {
            tr[k] = sr[k] + re;
            ti[k] = si[k] + im;
        } else if (mode == SpectrumMac::Accumulate) {
            sr[k] += re;
            si[k] += im;
        } else {
            sr[k] = re;
            si[k] = im;
        }
    }
#endif
}

// The frequency-domain multiply-add of partitioned convolution: a stored
// partition spectrum times an input spectrum, added into (or assigned to) a
// delay-line slot. Spectra are kept as split rows, re then im, padded to a
// multiple of four entries (the spare entries zero), so that the loop runs
// over whole groups of four.
//
// Real-time contract: no allocation, no lock, no state.
#pragma once

#include "spectral/core/simd_support.h"
#if QSM_SIMD_SSE2
#include "spectral/core/simd_sse2.h"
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
#if QSM_SIMD_SSE2
    using V = simd::Sse2;
    for (int k = 0; k < count; k += 4) {
        const V::Vec a = V::load(hr + k), b = V::load(hi + k);
        const V::Vec c = V::load(xr + k), d = V::load(xi + k);
        const V::Vec re = V::sub(V::mul(a, c), V::mul(b, d));
        const V::Vec im = V::add(V::mul(a, d), V::mul(b, c));
        if (mode == SpectrumMac::SumIntoTarget) {
            V::store(tr + k, V::add(V::load(sr + k), re));
            V::store(ti + k, V::add(V::load(si + k), im));
        } else if (mode == SpectrumMac::Accumulate) {
            V::store(sr + k, V::add(V::load(sr + k), re));
            V::store(si + k, V::add(V::load(si + k), im));
        } else {
            V::store(sr + k, re);
            V::store(si + k, im);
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

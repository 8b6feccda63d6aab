// The frequency-domain multiply-add of partitioned convolution: a stored
// partition spectrum times an input spectrum, added into (or assigned to) a
// delay-line slot. Spectra are kept as split rows, re then im, padded to a
// multiple of four entries (the spare entries zero), so that the loop runs
// over whole groups of four.
//
// Real-time contract: no allocation, no lock, no state.
#pragma once

#include "spectral/core/simd_support.h"

// What a partition's product does to its delay-line slot.
enum class SpectrumMac { SumIntoTarget, Accumulate, Assign };

namespace spectrum_mac_detail {

// spectrumMultiplyAdd() written once over a vector type V of one or four
// floats (simd_scalar.h, simd_sse2.h): every entry gets the same products
// and sums in the same order in each lane, so every instance gives the same
// floats.
template <SpectrumMac mode, class V>
inline void multiplyAdd(const float* hr, const float* hi, const float* xr, const float* xi, float* sr, float* si,
                        float* tr, float* ti, int count) {
    static_assert(V::kWidth == 1 || V::kWidth == 4, "rows are padded to whole groups of four");
    for (int k = 0; k < count; k += static_cast<int>(V::kWidth)) {
        const typename V::Vec a = V::load(hr + k), b = V::load(hi + k);
        const typename V::Vec c = V::load(xr + k), d = V::load(xi + k);
        const typename V::Vec re = V::sub(V::mul(a, c), V::mul(b, d));
        const typename V::Vec im = V::add(V::mul(a, d), V::mul(b, c));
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
}

}  // namespace spectrum_mac_detail

// For k < count (a multiple of 4), with the complex product p = H[k] * X[k]
// (re = hr xr - hi xi, im = hr xi + hi xr, each product rounded, then the
// sum): SumIntoTarget: target[k] = slot[k] + p; Accumulate: slot[k] += p;
// Assign: slot[k] = p. Rows are split (re, im). On the build's own vectors
// (simd::Build).
template <SpectrumMac mode>
inline void spectrumMultiplyAdd(const float* hr, const float* hi, const float* xr, const float* xi, float* sr,
                                float* si, float* tr, float* ti, int count) {
    spectrum_mac_detail::multiplyAdd<mode, simd::Build>(hr, hi, xr, xi, sr, si, tr, ti, count);
}

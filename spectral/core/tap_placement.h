// Placing a kernel's complex taps, each multiplied by one complex value, on
// consecutive bins of a frame (interleaved re, im): tap j of a placement that
// starts at bin `first` lands on bin first + j. The run of taps that lands
// inside the frame is one vector loop (two complex taps per SSE2 register,
// four per AVX register where the processor runs AVX);
// only the taps that cross a frame edge take the per-tap fold or drop.
//
// Every bin receives exactly the plain loop's float operations in the plain
// loop's order: each product is multiply() (cis_table.h: rounded term by
// term, no fused multiply-add), and the taps are added in tap
// order (the ones folded from below 0 come before the inside run, the ones
// folded from past the last bin after it), so results equal a tap-by-tap
// loop over addFoldedBin or addBinOrDrop.
//
// Real-time contract: no allocation, no lock, no state.
#pragma once

#include <cstdint>

#include "spectral/core/bin_folding.h"
#include "spectral/core/cis_table.h"
#include "spectral/core/shift_kernel_avx.h"
#include "spectral/core/vector_ops.h"

// out[2j], out[2j + 1] += taps[j] * v for j < count.
inline void addComplexTaps(float* out, const Phasor* taps, int32_t count, Phasor v) {
#if QSM_KERNEL_HAS_AVX
    if (count >= 8 && kernel_detail::kernelsRunAvx()) {
        kernel_detail::addComplexTapsAvx(out, taps, count, v);
        return;
    }
#endif
    int32_t j = 0;
#ifdef QSM_VECTOR_OPS_SSE2
    // (t.re v.re + -(t.im v.im), t.im v.re + t.re v.im): multiply()'s two
    // terms, the second sum's terms swapped (an exact change).
    const __m128 vr = _mm_set1_ps(v.re);
    const __m128 vi = _mm_setr_ps(-v.im, v.im, -v.im, v.im);
    const float* t = &taps[0].re;
    for (; j + 2 <= count; j += 2) {
        const __m128 a = _mm_loadu_ps(t + 2 * j);
        const __m128 swapped = _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1));
        const __m128 p = _mm_add_ps(_mm_mul_ps(a, vr), _mm_mul_ps(swapped, vi));
        _mm_storeu_ps(out + 2 * j, _mm_add_ps(_mm_loadu_ps(out + 2 * j), p));
    }
#endif
    for (; j < count; ++j) {
        const Phasor p = multiply(taps[j], v);
        out[2 * j] += p.re;
        out[2 * j + 1] += p.im;
    }
}

// The taps of one placement that land inside a frame of `bins` bins:
// [inside, beyond) (both within [0, count]).
struct TapSpan {
    int32_t inside;
    int32_t beyond;
};

// Placements start within +-2^30 bins of the frame, so nothing overflows.
inline TapSpan tapsInsideFrame(int32_t bins, int32_t first, int32_t count) {
    int32_t inside = first < 0 ? -first : 0;
    if (inside > count) inside = count;
    int32_t beyond = bins - first;
    if (beyond > count) beyond = count;
    if (beyond < inside) beyond = inside;
    return TapSpan{inside, beyond};
}

// Taps that fall outside the frame fold back conjugated (addFoldedBin).
inline void placeTapsFolded(float* out, int32_t bins, int32_t first, const Phasor* taps, int32_t count, Phasor v) {
    const TapSpan span = tapsInsideFrame(bins, first, count);
    for (int32_t j = 0; j < span.inside; ++j) addFoldedBin(out, bins, first + j, multiply(taps[j], v));
    if (span.beyond > span.inside)
        addComplexTaps(out + 2 * (first + span.inside), taps + span.inside, span.beyond - span.inside, v);
    for (int32_t j = span.beyond; j < count; ++j) addFoldedBin(out, bins, first + j, multiply(taps[j], v));
}

// Taps that fall outside the frame are left out.
inline void placeTapsDropped(float* out, int32_t bins, int32_t first, const Phasor* taps, int32_t count, Phasor v) {
    const TapSpan span = tapsInsideFrame(bins, first, count);
    if (span.beyond > span.inside)
        addComplexTaps(out + 2 * (first + span.inside), taps + span.inside, span.beyond - span.inside, v);
}

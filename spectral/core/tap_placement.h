// Placing a kernel's complex taps, each multiplied by one complex value, on
// consecutive bins of a frame (interleaved re, im): tap j of a placement that
// starts at bin `first` lands on bin first + j. The run of taps that lands
// inside the frame is one vector loop (addComplexTaps, kernel_taps.h); only
// the taps that cross a frame edge take the per-tap fold or drop.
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
#include "spectral/core/kernel_taps.h"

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

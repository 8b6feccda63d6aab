// Adding moved content into a frame of `bins` bins (interleaved re, im) at a
// target bin that may lie outside it. Content moved below 0 Hz or above the
// last bin is the mirror image of a real signal's spectrum: it folds back,
// conjugated, at -k or at 2 (bins - 1) - k. Bin 0 and the last bin take their
// own content unfolded. A target whose folded index still lies outside the
// frame (a move of nearly a whole frame) is dropped.
//
// Real-time contract: a bounds test and two adds; no allocation.
#pragma once

#include <cstdint>

#include "spectral/core/cis_table.h"

inline void addFoldedBin(float* out, int32_t bins, int32_t k, Phasor v) {
    if (k < 0) {
        k = -k;
        v.im = -v.im;
    } else if (k > bins - 1) {
        k = 2 * (bins - 1) - k;
        v.im = -v.im;
    }
    if (k < 0 || k >= bins) return;
    out[2 * k] += v.re;
    out[2 * k + 1] += v.im;
}

// The same target, dropped instead of folded when it lies outside the frame.
inline void addBinOrDrop(float* out, int32_t bins, int32_t k, Phasor v) {
    if (k < 0 || k >= bins) return;
    out[2 * k] += v.re;
    out[2 * k + 1] += v.im;
}

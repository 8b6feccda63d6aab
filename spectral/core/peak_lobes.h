// segmentLobes: the cut of a frame into peak lobes. A lobe is a rise, a top
// and a fall over consecutive bins, ending at a valley (which belongs to the
// lobe on its left), at a zero bin (which belongs to no lobe) or at the last
// bin. The scan runs over any non-negative values per bin: powers for
// Decimator, PitchShift and Maximizer, magnitudes for the envelope extractor.
//
// The exact rules, bin by bin, with prev the previous bin's value (0 before
// bin 0) and a state of outside / rising / falling:
//   outside: a value above prev opens a lobe here (at the last bin, a one-bin
//            lobe);
//   rising:  a 0 closes the lobe at the bin before; the last bin closes it
//            there (becoming its top if it is higher); a value below prev
//            starts the fall; otherwise a strictly higher value moves the top
//            (of equal tops the first is kept);
//   falling: a 0 closes the lobe at the bin before; the last bin closes it
//            there; a value above prev closes it at the bin before (the
//            valley) and opens the next lobe here; a flat or lower value
//            stays in the fall.
// A NaN fails every comparison: it neither opens nor closes a lobe.
//
// Real-time contract: one pass; the lobe arrays are fixed arrays of the
// caller's PeakLobes (a frame of 8193 bins has at most 8193 lobes).
#pragma once

#include <cstdint>

#include "spectral/core/frame_format.h"

struct PeakLobes {
    int32_t lobeStart[MAX_FRAME_BINS] = {};
    int32_t lobePeak[MAX_FRAME_BINS] = {};
    int32_t lobeEnd[MAX_FRAME_BINS] = {};
    int32_t count = 0;
    // The largest value of the frame (0 for an empty or all-zero frame).
    float maxValue = 0.0f;
};

// Fills `lobes` from values[0..bins-1] (at most MAX_FRAME_BINS are read);
// lobes come in ascending order with lobeStart <= lobePeak <= lobeEnd.
void segmentLobes(const float* values, int32_t bins, PeakLobes& lobes);

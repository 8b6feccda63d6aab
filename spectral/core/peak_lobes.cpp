/*
 * Cuts a frame's values into lobes with a three-state scan, writing each lobe's start, top and end
 * bin into the caller's PeakLobes, plus the frame's largest value. The open and close lambdas
 * share the scan's start, top and count with the loop; close records whatever topBin holds, so
 * open sets it first.
 */
#include "spectral/core/peak_lobes.h"

#include <algorithm>

namespace {
enum class LobeState { Outside, Rising, Falling };
}

void segmentLobes(const float* values, int32_t bins, PeakLobes& lobes) {
    // Each lobe ends at its own bin, so count stays within bins and the clamp keeps it inside the
    // lobe arrays.
    bins = std::min(bins, int32_t{MAX_FRAME_BINS});
    LobeState state = LobeState::Outside;
    // With prev at 0, a positive bin 0 opens a lobe and a zero bin 0 does not.
    float prev = 0.0f;
    float topValue = 0.0f;
    int32_t topBin = 0;
    int32_t start = 0;
    int32_t count = 0;
    float maxValue = 0.0f;
    const auto close = [&](int32_t end) {
        lobes.lobeStart[count] = start;
        lobes.lobePeak[count] = topBin;
        lobes.lobeEnd[count] = end;
        ++count;
    };
    const auto open = [&](int32_t i, float v) {
        start = i;
        topBin = i;
        topValue = v;
        state = LobeState::Rising;
    };
    const int32_t last = bins - 1;
    for (int32_t i = 0; i < bins; ++i) {
        const float v = values[i];
        if (v > maxValue) maxValue = v;
        switch (state) {
            case LobeState::Outside:
                if (v > prev) {
                    open(i, v);
                    if (i == last) {
                        close(i);
                        state = LobeState::Outside;
                    }
                }
                break;
            case LobeState::Rising:
                if (v == 0.0f) {
                    close(i - 1);
                    state = LobeState::Outside;
                    topValue = 0.0f;
                } else if (i == last) {
                    if (v > topValue) {
                        topBin = i;
                        topValue = v;
                    }
                    close(i);
                } else if (v < prev) {
                    state = LobeState::Falling;
                } else if (v > topValue) {
                    topBin = i;
                    topValue = v;
                }
                break;
            case LobeState::Falling:
                if (v == 0.0f) {
                    close(i - 1);
                    state = LobeState::Outside;
                    topValue = 0.0f;
                } else if (i == last) {
                    close(i);
                } else if (v > prev) {
                    // Valley: for 1, 3, 2, 4, 5, bin 3 closes lobe 0..2 with its top at 1 and
                    // opens the next lobe at 3.
                    close(i - 1);
                    open(i, v);
                }
                break;
        }
        prev = v;
    }
    lobes.count = count;
    lobes.maxValue = maxValue;
}

// OverlapTracker: the overlap of a frame stream as the frame modules that
// carry a phase from frame to frame follow it (FreqShift, PitchShift). The
// module's process function counts samples; each valid frame then compares
// the samples since the previous frame with the frame's transform size.
//
// On a frame:
//   - a new bin count: the count restarts, the overlap becomes unknown and the
//     carried phases must be reset;
//   - no samples since the previous frame (two frames at one position): the
//     overlap becomes unknown, nothing is reset;
//   - N / samples (integer division) not 2, 4 or 8, or different from an
//     overlap already adopted: unknown again, and reset;
//   - the first valid estimate is adopted: a module that stored a whole hop's
//     advance while the overlap was unknown now divides it by the overlap.
//
// Real-time contract: a few integer operations; no allocation.
#pragma once

#include <cstdint>

#include "spectral/core/frame_format.h"

class OverlapTracker {
public:
    struct Change {
        bool sizeChanged = false;  // the bin count differs from the previous frame's
        bool reset = false;        // carried phases start again from 0
        int32_t adopted = 0;       // a first overlap estimate taken on this frame, else 0
    };

    // Samples processed since the last frame (saturating).
    void countSamples(int32_t sampleFrames) {
        if (sampleFrames <= 0) return;
        samplesSinceFrame_ = sampleFrames > INT32_MAX - samplesSinceFrame_ ? INT32_MAX : samplesSinceFrame_ + sampleFrames;
    }

    // A valid frame of `bins` bins arrived; call frameDone() once it is sent.
    Change onFrame(int32_t bins) {
        Change c;
        if (bins != lastBins_) {
            lastBins_ = bins;
            samplesSinceFrame_ = 0;
            overlap_ = 0;
            c.sizeChanged = true;
            c.reset = true;
        } else if (samplesSinceFrame_ == 0) {
            overlap_ = 0;
        } else {
            const int32_t e = estimateOverlap(fftSizeForBins(bins), samplesSinceFrame_);
            if (e == 0) {
                overlap_ = 0;
                c.reset = true;
            } else if (e == overlap_) {
            } else if (overlap_ != 0) {
                overlap_ = 0;
                c.reset = true;
            } else {
                overlap_ = e;
                c.adopted = e;
            }
        }
        return c;
    }

    void frameDone() { samplesSinceFrame_ = 0; }

    // The adopted overlap, 2, 4 or 8; 0 while unknown.
    int32_t overlap() const { return overlap_; }
    int32_t samplesSinceFrame() const { return samplesSinceFrame_; }

private:
    int32_t samplesSinceFrame_ = 0;
    int32_t overlap_ = 0;
    int32_t lastBins_ = 0;
};

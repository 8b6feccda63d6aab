#include <algorithm>
#include <cmath>
#include <iterator>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/bin_folding.h"
#include "spectral/core/cis_table.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/overlap_tracker.h"
#include "spectral/core/peak_lobes.h"
#include "spectral/core/peak_model.h"
#include "spectral/core/shift_kernel.h"
#include "spectral/core/tap_placement.h"

// PitchShift: transposes each frame by up to two octaves either way, 10 x the
// sample of the pitch input in octaves (1 V per octave), read when a frame
// arrives. The power spectrum is cut into peak lobes (segmentLobes) and each
// lobe is moved as a whole so that its top lands at the transposed
// frequency, keeping its shape. Algorithm 0 moves lobes by whole bins (the
// top's bin times the ratio, truncated); any other value estimates the top's
// true position between bins and moves the lobe by the exact fraction through
// a ShiftKernel. Content moved below 0 Hz or past Nyquist folds back
// conjugated; what would still land outside the frame is dropped.
//
// A component moved by s bins must gain s / overlap turns more per hop, so
// each lobe carries an accumulated phase, kept on the bin of its top; the
// next frame's lobe finds it on its own top bin or one bin either side.
// Only entries at tops survive a frame. The phase stored by a frame turns the
// next one. While the overlap is unknown the step stores the whole shift,
// divided by the overlap when the frame spacing first gives one; a new frame
// size, a broken spacing or a frame without lobes forgets every phase.
//
// Real-time contract: the output frame, powers, lobes, phases and kernel are
// fixed members; the kernel is recomputed per lobe in the fractional mode.
// The module never sleeps: its process function counts samples.
namespace {

class PitchShift final : public MpBase {
public:
    PitchShift() {
        registerPin(0, &spectrumIn);
        registerPin(1, &pitchIn);
        registerPin(2, &algorithm);
        registerPin(3, &spectrumOut);
        std::fill(std::begin(work), std::end(work), 0.0f);
        std::fill(std::begin(input), std::end(input), 0.0f);
        std::fill(std::begin(power), std::end(power), 0.0f);
        std::fill(std::begin(lobePhase), std::end(lobePhase), 0.0f);
        std::fill(std::begin(carriedPhase), std::end(carriedPhase), 0.0f);
        std::fill(std::begin(lobeShift), std::end(lobeShift), 0.0f);
        std::fill(std::begin(lobeTurn), std::end(lobeTurn), Phasor{1.0f, 0.0f});
        setSleepMode(false);
        setProcessFunction(&PitchShift::processSamples);
    }

    void processSamples(int32_t /*bufferOffset*/, int32_t sampleFrames) { tracker.countSamples(sampleFrames); }

    void onPinsChanged() override {
        if (algorithm.updated) peakMode = algorithm.value != 0;
        if (!spectrumIn.updated) return;
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;
        const int32_t bins = frame.bins();

        const OverlapTracker::Change change = tracker.onFrame(bins);
        if (change.adopted != 0) {
            // The whole shifts stored while the overlap was unknown become
            // one hop's phase.
            const float r = 1.0f / static_cast<float>(change.adopted);
            for (int32_t i = 0; i < bins; ++i) lobePhase[i] = wrapToUnit(lobePhase[i] * r);
        }
        float x = 10.0f * pitchIn.sampleAt(-1);
        x = x == x ? std::max(-2.0f, std::min(x, 2.0f)) : 2.0f;
        if (!(x == shiftOctaves)) {
            shiftOctaves = x;
            pitchRatio = std::exp2(x);
        }
        if (change.reset) std::fill(lobePhase, lobePhase + bins, 0.0f);

        frame.copyBinsTo(input);
        transpose(bins);
        sendFrame(spectrumOut, work, spectrumIn.value.byteCount());
        tracker.frameDone();
    }

private:
    void transpose(int32_t bins) {
        for (int32_t i = 0; i < bins; ++i) power[i] = input[2 * i] * input[2 * i] + input[2 * i + 1] * input[2 * i + 1];
        std::fill(work, work + 2 * bins, 0.0f);
        segmentLobes(power, bins, lobes);
        if (lobes.count == 0) {
            std::fill(lobePhase, lobePhase + bins, 0.0f);
            return;
        }
        planLobes(bins);
        for (int32_t k = 0; k < lobes.count; ++k) {
            if (peakMode) {
                moveFractional(lobes.lobeStart[k], lobes.lobeEnd[k], lobeShift[k], lobeTurn[k], bins);
            } else {
                moveWhole(lobes.lobeStart[k], lobes.lobeEnd[k], static_cast<int32_t>(lobeShift[k]), lobeTurn[k], bins);
            }
        }
    }

    // Every lobe's move in bins (lobeShift) and phase turn (lobeTurn), with
    // the phases carried to the next frame, ahead of the drawing. The moves
    // take a tight loop of their own: the lobes' square roots, divisions and
    // table reads then overlap in the processor instead of waiting one
    // behind the other.
    void planLobes(int32_t bins) {
        if (peakMode) {
            const float factor = pitchRatio - 1.0f;
            for (int32_t k = 0; k < lobes.count; ++k) {
                const int32_t top = lobes.lobePeak[k];
                const float left = top > 0 ? power[top - 1] : 0.0f;
                const float right = top < bins - 1 ? power[top + 1] : 0.0f;
                const float d = estimatePeakOffset(std::sqrt(left), std::sqrt(power[top]), std::sqrt(right));
                lobeShift[k] = (static_cast<float>(top) + d) * factor;
            }
        } else {
            for (int32_t k = 0; k < lobes.count; ++k) {
                const float top = static_cast<float>(lobes.lobePeak[k]);
                lobeShift[k] = std::trunc(top * pitchRatio) - top;
            }
        }
        // The phases carried on are gathered apart and replace lobePhase
        // whole at the end (only tops keep an entry).
        const int32_t overlap = tracker.overlap();
        const float r = overlap != 0 ? 1.0f / static_cast<float>(overlap) : 1.0f;
        std::fill(carriedPhase, carriedPhase + bins, 0.0f);
        for (int32_t k = 0; k < lobes.count; ++k) {
            const int32_t top = lobes.lobePeak[k];
            // The lobe's phase from the previous frame, on its top or a
            // neighbour (a top that moved by one bin). A stored whole shift
            // (no overlap known yet) is read as the phase it wraps to.
            float phi = lobePhase[top];
            if (phi == 0.0f && top > 0) phi = lobePhase[top - 1];
            if (phi == 0.0f && top < bins - 1) phi = lobePhase[top + 1];
            lobeTurn[k] = phi != 0.0f ? cisLookup(wrapToUnit(phi)) : Phasor{1.0f, 0.0f};
            carriedPhase[top] = r == 1.0f ? lobeShift[k] : wrapToUnit(lobeShift[k] * r + phi);
        }
        std::copy(carriedPhase, carriedPhase + bins, lobePhase);
    }

    Phasor rotated(int32_t m, Phasor turn) const { return multiply(Phasor{input[2 * m], input[2 * m + 1]}, turn); }

    // Shifts are within +-3 x 8192 bins (a ratio of 1/4..4), so the integer
    // arithmetic below cannot overflow.
    void moveWhole(int32_t start, int32_t end, int32_t shift, Phasor turn, int32_t bins) {
        if (start + shift >= bins) return;
        for (int32_t m = start; m <= end; ++m) addFoldedBin(work, bins, m + shift, rotated(m, turn));
    }

    void moveFractional(int32_t start, int32_t end, float shift, Phasor turn, int32_t bins) {
        const float whole = std::trunc(shift);
        const int32_t ip = static_cast<int32_t>(whole);
        kernel.setOffset(shift - whole);
        if (ip + start >= bins) return;
        const Phasor* taps = kernel.taps();
        for (int32_t m = start; m <= end; ++m)
            placeTapsFolded(work, bins, m + ip - SHIFT_KERNEL_CENTRE, taps, SHIFT_KERNEL_TAPS, rotated(m, turn));
    }

    BlobInPin spectrumIn;
    AudioInPin pitchIn;
    ListInPin algorithm;
    BlobOutPin spectrumOut;

    float work[FRAME_BUFFER_FLOATS];
    float input[FRAME_BUFFER_FLOATS];
    PeakLobes lobes;
    float power[MAX_FRAME_BINS];
    float lobePhase[MAX_FRAME_BINS];  // turns; 0 = none
    float carriedPhase[MAX_FRAME_BINS];  // the next frame's lobePhase, while it is formed
    float lobeShift[MAX_FRAME_BINS];  // bins, per lobe of this frame
    Phasor lobeTurn[MAX_FRAME_BINS];  // per lobe of this frame
    ShiftKernel kernel;
    float shiftOctaves = 0.0f;
    float pitchRatio = 1.0f;
    bool peakMode = false;
    OverlapTracker tracker;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(PitchShift, W16("PitchShift"));

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/peak_model.h"
#include "spectral/core/overlap_tracker.h"

// Hold: a spectral freeze. Frames pass through until a true trigger; after
// `waitFrames` further frames one frame is captured (and itself passes), and
// from then on every incoming frame is replaced by the captured one until the
// hold is released (a false trigger, a change of mode, a change of frame
// size). Plain mode repeats the captured bins; resynthesis mode (mode 1)
// captures the frame's peaks and redraws them for every held frame with their
// phases advanced by one hop, as a stationary sound's would, and moved by the
// transposition (10 x the transposition sample = octaves, read at each held
// frame). The hop is the overlap estimated from the spacing of this frame and
// the previous one; without a valid estimate the phases stand still.
//
// A trigger that arrives before the first frame stays armed: the first
// frame's size is no size change.
//
// Real-time contract: the captured frame, the peaks and the output frame are
// fixed inside the object; plain holding costs a copy per frame, resynthesis
// 33 complex multiply-adds per captured peak. The output pin reallocates only
// when the frame size changes.
namespace {

class Hold final : public MpBase {
public:
    Hold() {
        registerPin(0, &spectrumIn);
        registerPin(1, &holdMode);
        registerPin(2, &trigger);
        registerPin(3, &transposeIn);
        registerPin(4, &waitFrames);
        registerPin(5, &spectrumOut);
        std::fill(std::begin(heldFrame), std::end(heldFrame), 0.0f);
        std::fill(std::begin(work), std::end(work), 0.0f);
        setSleepMode(false);
        setProcessFunction(&Hold::processSamples);
    }

    void processSamples(int32_t, int32_t sampleFrames) { frameSpacing.countSamples(sampleFrames); }

    void onPinsChanged() override {
        if (holdMode.updated) {
            countdown = IDLE;
            resynthMode = holdMode.value == 1;
        }
        if (waitFrames.updated) waitCount = std::max<int32_t>(0, waitFrames.value);
        if (trigger.updated) {
            if (trigger.value) {
                if (countdown == IDLE) {
                    holding = false;
                    countdown = waitCount;
                }
            } else {
                countdown = IDLE;
            }
        }
        if (!spectrumIn.updated) return;
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;
        const int32_t bins = frame.bins();
        if (bins != lastBins) {
            if (lastBins != 0) countdown = IDLE;  // a size change releases the hold
            lastBins = bins;
        }
        const int32_t overlap = estimateOverlap(frame.fftSize(), frameSpacing.samplesSinceFrame());

        const float* out = work;
        if (countdown != 0 || !holding) {
            frame.copyBinsTo(work);  // passes unchanged
            if (countdown == 0) {
                if (resynthMode) {
                    peaks.analysePeaks(work, bins);
                } else {
                    std::copy(work, work + 2 * bins, heldFrame);
                }
                holding = true;
            }
        } else if (resynthMode) {
            const float x = 10.0f * transposeIn.sampleAt(-1);
            if (!(x == shiftOctaves)) {
                shiftOctaves = x;
                peaks.pitchRatio = std::exp2(x);
            }
            peaks.resynthesizePeaks(work, bins, overlap);
        } else {
            out = heldFrame;
        }
        sendFrame(spectrumOut, out, spectrumIn.value.byteCount());

        frameSpacing.frameDone();
        if (countdown > 0) --countdown;
    }

private:
    static constexpr int32_t IDLE = -1;

    BlobInPin spectrumIn;
    ListInPin holdMode;
    BoolInPin trigger;
    AudioInPin transposeIn;
    IntInPin waitFrames;
    BlobOutPin spectrumOut;

    bool resynthMode = false;
    bool holding = false;  // a frame has been captured for the current trigger
    float shiftOctaves = 0.0f;
    int32_t lastBins = 0;
    // Counts the samples since the last frame (saturating); the overlap rules
    // here are this module's own, so only the count is used.
    OverlapTracker frameSpacing;
    int32_t waitCount = 0;
    // IDLE; > 0 frames still to pass; 0 capture, then holding.
    int32_t countdown = IDLE;
    PeakSet peaks;  // the captured peaks, the transposition ratio and the drawing taps
    float heldFrame[FRAME_BUFFER_FLOATS];
    float work[FRAME_BUFFER_FLOATS];
};

}  // namespace

QSM_REGISTER_DSP_MODULE(Hold, W16("Hold"));

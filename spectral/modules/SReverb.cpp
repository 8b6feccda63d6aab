#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/bin_folding.h"
#include "spectral/core/cis_table.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/overlap_tracker.h"
#include "spectral/core/shift_kernel.h"

// SReverb: a spectral feedback reverb. Each output frame is the input frame
// plus g times a prediction of the previous output one hop later: every peak
// of the previous output is located between bins by a parabola through the
// logarithms of its three powers, advanced in phase by the hop as a
// stationary sinusoid at that position would be, and drawn again as a
// Hann-window peak (the fractional shift kernel convolved with the window's
// three taps -0.5, 1, -0.5) over the 31 bins around it; taps past either end
// of the frame are dropped. Every partial that entered keeps sounding and
// decays by g per frame. g = 0.1 x the feedback pin (10 V = 1), clamped to
// 0..1.
//
// The hop is the overlap estimated from the spacing of the frames. A change
// of frame size, or of the estimate once frames are being counted, clears the
// prediction: that frame passes dry and the tail restarts from it (so the
// first two frames of a stream pass dry). Two frames at one time keep the
// previous prediction.
//
// Real-time contract: the output, the prediction and the kernel are fixed
// inside the object; a frame costs three logarithms, one arctangent, one
// kernel computation and 31 complex multiply-adds per peak. The output pin
// reallocates only when the frame size changes.
namespace {

class SReverb final : public MpBase {
public:
    SReverb() {
        registerPin(0, &spectrumIn);
        registerPin(1, &feedbackIn);
        registerPin(2, &spectrumOut);
        std::fill(std::begin(output), std::end(output), 0.0f);
        std::fill(std::begin(feedback), std::end(feedback), 0.0f);
        setSleepMode(false);
        setProcessFunction(&SReverb::processSamples);
    }

    void processSamples(int32_t, int32_t sampleFrames) { frameSpacing.countSamples(sampleFrames); }

    void onPinsChanged() override {
        if (feedbackIn.updated) {
            const float g = feedbackIn.value * 0.1f;
            feedbackGain = g < 0.0f ? 0.0f : (g <= 1.0f ? g : 1.0f);  // NaN gives 1
        }
        if (!spectrumIn.updated) return;
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;
        const int32_t bins = frame.bins();
        const int32_t n = frame.fftSize();
        const bool sizeChanged = n != lastN;
        lastN = n;
        const int32_t counted = frameSpacing.samplesSinceFrame();
        const int32_t e = estimateOverlap(n, counted);

        if (sizeChanged || (counted != 0 && e != overlap)) {
            std::fill(feedback, feedback + 2 * bins, 0.0f);
        } else if (e != 0) {
            predict(bins, e);
        }
        for (int32_t i = 0; i < bins; ++i) {
            output[2 * i] = frame.re(i) + feedbackGain * feedback[2 * i];
            output[2 * i + 1] = frame.im(i) + feedbackGain * feedback[2 * i + 1];
        }
        sendFrame(spectrumOut, output, spectrumIn.value.byteCount());
        frameSpacing.frameDone();
        overlap = e;
    }

private:
    // feedback[0..bins-1]: the peaks of output[0..bins-1], one hop of a
    // stream of the given overlap later.
    void predict(int32_t bins, int32_t hopOverlap) {
        const float r = 1.0f / static_cast<float>(hopOverlap);
        std::fill(feedback, feedback + 2 * bins, 0.0f);
        float below = 0.0f;
        float p = power(0);
        for (int32_t i = 0; i < bins; ++i) {
            const float above = i + 1 < bins ? power(i + 1) : 0.0f;
            if (p > below && p >= above) {
                // The peak's position from the log powers; a missing
                // neighbour counts as a log power of -1000.
                const float lL = below > 0.0f ? std::log(below) : -1000.0f;
                const float lC = std::log(p);
                const float lR = above > 0.0f ? std::log(above) : -1000.0f;
                const float den = (lR + lL) - lC - lC;
                // A true peak has den < 0; infinities give NaN and no peak.
                if (static_cast<double>(den) < 1e-5) drawPeak(i, bins, (lL - lR) * 0.5f / den, p, r);
            }
            below = p;
            p = above;
        }
    }

    void drawPeak(int32_t i, int32_t bins, float d, float p, float r) {
        const float re = output[2 * i], im = output[2 * i + 1];
        const float phase = std::atan2(im, re) * 0.15915494f - d * 0.5f + (static_cast<float>(i) + d) * r;
        const Phasor c = cisLookup(wrapToUnit(phase));
        const float magnitude = std::sqrt(p);
        const Phasor a{magnitude * c.re, magnitude * c.im};
        kernel.setOffset(d);
        const Phasor* taps = kernel.taps();
        for (int32_t j = 0; j < 31; ++j) {
            const Phasor h{taps[j + 1].re - 0.5f * (taps[j].re + taps[j + 2].re),
                           taps[j + 1].im - 0.5f * (taps[j].im + taps[j + 2].im)};
            addBinOrDrop(feedback, bins, i - 15 + j, multiply(h, a));
        }
    }

    float power(int32_t i) const { return output[2 * i] * output[2 * i] + output[2 * i + 1] * output[2 * i + 1]; }

    BlobInPin spectrumIn;
    FloatInPin feedbackIn;
    BlobOutPin spectrumOut;

    float output[FRAME_BUFFER_FLOATS];    // the last frame sent: the source of the prediction
    float feedback[FRAME_BUFFER_FLOATS];  // the prediction of the next frame
    float feedbackGain = 0.5f;
    int32_t lastN = 0;
    int32_t overlap = 0;  // estimate of the previous valid frame; 0 none
    // Counts the samples since the last frame (saturating); the overlap rules
    // here are this module's own, so only the count is used.
    OverlapTracker frameSpacing;
    ShiftKernel kernel;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(SReverb, W16("SReverb"));

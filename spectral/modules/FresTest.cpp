#include <cmath>
#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/peak_model.h"

// FresTest: the frequency of a frame's strongest bin refined between bins in
// two ways, sent as pitches in volts (log2(f/440) + 5) so that the two
// refinements can be compared: once by a parabola through the natural
// logarithms of the three magnitudes around the peak, once by the peak
// model's offset estimate. The sample rate is asked of the host for every
// frame. A value goes out only when it differs from the pin's last one.
//
// Nothing is sent for an all-zero frame or a strongest bin at either end of
// the frame. A zero neighbour (a logarithm of minus infinity) or a flat top
// leaves the log parabola with no finite vertex; that estimate then takes
// the bin centre.
//
// Real-time contract: a pass over the bins, three logarithms, no allocation.
namespace {

class FresTest final : public MpBase {
public:
    FresTest() {
        registerPin(0, &spectrumIn);
        registerPin(1, &logEstimateOut);
        registerPin(2, &tableEstimateOut);
    }

    void onPinsChanged() override {
        if (!spectrumIn.updated) return;
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (frame.isValid()) estimatePeakFrequency(frame);
    }

private:
    void estimatePeakFrequency(const SpectrumFrameView& frame) {
        const int32_t bins = frame.bins();
        int32_t k = 0;
        float maxP = 0.0f;
        for (int32_t i = 0; i < bins; ++i) {
            const float p = frame.re(i) * frame.re(i) + frame.im(i) * frame.im(i);
            if (p > maxP) {
                maxP = p;
                k = i;
            }
        }
        if (!(maxP > 0.0f) || k == 0 || k == bins - 1) return;
        const float mL = std::hypot(frame.re(k - 1), frame.im(k - 1));
        const float mC = std::hypot(frame.re(k), frame.im(k));
        const float mR = std::hypot(frame.re(k + 1), frame.im(k + 1));
        const float tableOffset = estimatePeakOffset(mL, mC, mR);
        const float lL = std::log(mL), lC = std::log(mC), lR = std::log(mR);
        float logOffset = 0.5f / ((lR + lL) - lC - lC) * (lL - lR);
        if (!std::isfinite(logOffset)) logOffset = 0.0f;

        const float binHz = querySampleRate() / static_cast<float>(frame.fftSize());
        const float kf = static_cast<float>(k);
        send(logEstimateOut, std::log2((kf + logOffset) * binHz * 0.0022727272f) + 5.0f);
        send(tableEstimateOut, std::log2((kf + tableOffset) * binHz * 0.0022727272f) + 5.0f);
    }

    static void send(FloatOutPin& pin, float v) {
        if (v == pin.value) return;  // a NaN always differs
        pin.value = v;
        pin.transmitValue();
    }

    BlobInPin spectrumIn;
    FloatOutPin logEstimateOut;
    FloatOutPin tableEstimateOut;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(FresTest, W16("FresTest"));

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/peak_lobes.h"

// Maximizer: each peak lobe of a frame louder than a threshold is scaled by
// one gain that brings its top towards a target magnitude, blended with unity
// by an amount (0..10 V = 0..100 %); quieter lobes pass unchanged and bins
// that belong to no lobe (zero bins) come out as zeros. Levels are in volts
// (10 V = magnitude 1) or in dB (0 dB = magnitude 1), by the unit pin;
// switching the unit recomputes both levels from the pins' last values.
//
// Real-time contract: the output, powers and lobes are fixed arrays inside
// the object; a frame costs a pass for the lobes, one square root per lobe
// and a multiply per lobe bin. The output pin reallocates only when the frame
// size changes.
namespace {

class Maximizer final : public MpBase {
public:
    Maximizer() {
        registerPin(0, &spectrumIn);
        registerPin(1, &thresholdIn);
        registerPin(2, &targetIn);
        registerPin(3, &levelUnit);
        registerPin(4, &amountIn);
        registerPin(5, &spectrumOut);
        std::fill(std::begin(work), std::end(work), 0.0f);
        std::fill(std::begin(power), std::end(power), 0.0f);
    }

    void onPinsChanged() override {
        if (thresholdIn.updated) thresholdValue = thresholdIn.value;
        if (targetIn.updated) targetValue = targetIn.value;
        if (levelUnit.updated) unitDb = levelUnit.value != 0;
        if (thresholdIn.updated || levelUnit.updated)
            thresholdPower = unitDb ? std::pow(10.0f, thresholdValue * 0.1f) : thresholdValue * thresholdValue * 0.01f;
        if (targetIn.updated || levelUnit.updated)
            targetMagnitude = unitDb ? std::pow(10.0f, targetValue * 0.05f) : targetValue * 0.1f;
        if (amountIn.updated) {
            const float v = amountIn.value;
            amount = (v < 0.0f ? 0.0f : (v <= 10.0f ? v : 10.0f)) * 0.1f;  // NaN gives 1
        }
        if (!spectrumIn.updated) return;
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;
        applyRegionGains(frame);
        sendFrame(spectrumOut, work, spectrumIn.value.byteCount());
    }

private:
    void applyRegionGains(const SpectrumFrameView& frame) {
        const int32_t bins = frame.bins();
        for (int32_t i = 0; i < bins; ++i) power[i] = frame.re(i) * frame.re(i) + frame.im(i) * frame.im(i);
        std::fill(work, work + 2 * bins, 0.0f);
        segmentLobes(power, bins, lobes);
        for (int32_t l = 0; l < lobes.count; ++l) {
            const float p = power[lobes.lobePeak[l]];
            const float gain = thresholdPower < p ? targetMagnitude * amount / std::sqrt(p) + (1.0f - amount) : 1.0f;
            for (int32_t m = lobes.lobeStart[l]; m <= lobes.lobeEnd[l]; ++m) {
                work[2 * m] = frame.re(m) * gain;
                work[2 * m + 1] = frame.im(m) * gain;
            }
        }
    }

    BlobInPin spectrumIn;
    FloatInPin thresholdIn;
    FloatInPin targetIn;
    ListInPin levelUnit;
    FloatInPin amountIn;
    BlobOutPin spectrumOut;

    float work[FRAME_BUFFER_FLOATS];
    PeakLobes lobes;
    float power[MAX_FRAME_BINS];
    float thresholdValue = 0.0f;
    float thresholdPower = 0.0f;
    float targetValue = -6.0f;
    float targetMagnitude = 5.0f;
    float amount = 1.0f;
    bool unitDb = false;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(Maximizer, W16("Maximizer"));

#include <cfloat>
#include <cmath>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/level_tables.h"

// FrameLev: measures the strongest bin of each frame and holds that level on
// an audio output until the next frame, in one of four scales: magnitude,
// fader position (the 70 dB level scale), log10 of the power, or the power.
//
// The output is always finite: the power is clamped to FLT_MAX (bins of
// huge or infinite magnitude) and, on the log scale, a silent frame (power 0)
// reads log10(FLT_MIN), about -37.93, instead of -infinity.
//
// Real-time contract: nothing allocates; the module never sleeps, so the
// held level is written in every block.
namespace {

class FrameLev final : public MpBase {
public:
    FrameLev() {
        registerPin(0, &spectrumIn);
        registerPin(1, &levelScale);
        registerPin(2, &levelOut);
        setSleepMode(false);
        setProcessFunction(&FrameLev::processSamples);
    }

    void onPinsChanged() override {
        if (levelScale.updated) scale = levelScale.value;
        if (!spectrumIn.updated) return;
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;

        float peak = 0.0f;
        for (int k = 0; k < frame.bins(); ++k) {
            const float re = frame.re(k);
            const float im = frame.im(k);
            const float power = re * re + im * im;
            if (power > peak) peak = power;  // NaN bins never win
        }
        if (peak > FLT_MAX) peak = FLT_MAX;

        switch (scale) {
            case 0: level = std::sqrt(peak); break;
            case 1: level = levelToPosition(std::sqrt(peak)); break;
            case 2: level = std::log10(peak > 0.0f ? peak : FLT_MIN); break;
            default: level = peak; break;
        }
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        float* out = levelOut.buffer;
        if (!out) return;
        for (int32_t i = 0; i < sampleFrames; ++i) out[bufferOffset + i] = level;
    }

private:
    BlobInPin spectrumIn;
    ListInPin levelScale;
    AudioOutPin levelOut;
    int32_t scale = 0;
    float level = 0.0f;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(FrameLev, W16("FrameLev"));

#include <cmath>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"

// Norm: when the strongest bin of a frame exceeds a threshold, scales the
// whole frame so that the strongest bin's magnitude becomes the target level;
// quieter frames pass unchanged. Threshold and target are given in decibels
// (0 dB = full scale) or linearly in volts (a pin value of 10 is full scale).
// The threshold is kept as a power (magnitude squared), so the peak search
// needs no square root per bin.
//
// Real-time contract: the output frame is built in a fixed array inside the
// object; the output pin reallocates only when the frame size changes.
namespace {

class Norm final : public MpBase {
public:
    Norm() {
        registerPin(0, &spectrumIn);
        registerPin(1, &threshold);
        registerPin(2, &target);
        registerPin(3, &levelUnit);
        registerPin(4, &spectrumOut);
    }

    void onPinsChanged() override {
        if (threshold.updated) {
            thresholdValue = threshold.value;
            convertThreshold();
        }
        if (target.updated) {
            targetValue = target.value;
            convertTarget();
        }
        if (levelUnit.updated) {
            useDecibels = levelUnit.value != 0;
            convertThreshold();
            convertTarget();
        }
        if (!spectrumIn.updated) return;
        const int32_t size = spectrumIn.value.byteCount();
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;

        frame.copyBinsTo(buffer);
        const int floats = 2 * frame.bins();
        float peak = 0.0f;
        for (int i = 0; i < floats; i += 2) {
            const float power = buffer[i] * buffer[i] + buffer[i + 1] * buffer[i + 1];
            if (power > peak) peak = power;  // NaN bins never win
        }
        // The threshold power is never negative, so a frame that is scaled has
        // a peak above 0; a NaN threshold (NaN on its pin) scales nothing.
        if (peak > thresholdPower) {
            const float gain = targetAmplitude / std::sqrt(peak);
            for (int i = 0; i < floats; ++i) buffer[i] *= gain;
        }

        sendFrame(spectrumOut, buffer, size);
    }

private:
    // Decibels: power 10^(dB/10). Volts: amplitude v/10, so power v^2/100.
    void convertThreshold() {
        thresholdPower = useDecibels ? std::pow(10.0f, 0.1f * thresholdValue) : thresholdValue * thresholdValue * 0.01f;
    }
    // Decibels: amplitude 10^(dB/20). Volts: amplitude v/10.
    void convertTarget() {
        targetAmplitude = useDecibels ? std::pow(10.0f, 0.05f * targetValue) : targetValue * 0.1f;
    }

    BlobInPin spectrumIn;
    FloatInPin threshold;
    FloatInPin target;
    ListInPin levelUnit;
    BlobOutPin spectrumOut;

    float buffer[FRAME_BUFFER_FLOATS] = {};
    float thresholdValue = -60.0f;
    float thresholdPower = 0.000001f;
    float targetValue = -6.0f;
    float targetAmplitude = 0.5f;
    bool useDecibels = true;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(Norm, W16("Norm"));

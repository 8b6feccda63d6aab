#include <algorithm>
#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/level_tables.h"

// Mixer: the sum of two frames, each scaled by a gain read from an audio
// input at the event time. Gains are capped at 1.0. Under the linear law the
// factor is the gain; under the fader-position law it is the level of that
// display position (0..1 for gains 0..1), mirrored for negative gains, which
// therefore reach down to about -3162 (the level of position 2).
//
// An input that was not updated at the current time stamp (or carries an
// empty blob) counts as silence and adds nothing. Frames of different sizes
// give nothing; the frame must pass the frame-size check. Trailing bytes after
// the last whole bin go out as zeros.
//
// Real-time contract: the output is fixed inside the object; a factor is
// recomputed (one table lookup) only when its gain or the law changes;
// nothing allocates except the output blob taking a new byte count.
namespace {

class Mixer final : public MpBase {
public:
    Mixer() {
        registerPin(0, &spectrumInA);
        registerPin(1, &spectrumInB);
        registerPin(2, &gainA);
        registerPin(3, &gainB);
        registerPin(4, &gainLaw);
        registerPin(5, &spectrumOut);
        std::fill(std::begin(buffer), std::end(buffer), 0.0f);
    }

    void onPinsChanged() override {
        bool lawChanged = false;
        if (gainLaw.updated) {
            positionLaw = gainLaw.value != 0;
            lawChanged = true;
        }
        // The gains are followed at every event time, with or without a frame.
        updateFactor(gainA.sampleAt(-1), lastGainA, factorA, lawChanged);
        updateFactor(gainB.sampleAt(-1), lastGainB, factorB, lawChanged);

        if (!spectrumInA.updated && !spectrumInB.updated) return;
        const int32_t sizeA = spectrumInA.updated ? spectrumInA.value.byteCount() : 0;
        const int32_t sizeB = spectrumInB.updated ? spectrumInB.value.byteCount() : 0;
        if (sizeA != 0 && sizeB != 0 && sizeA != sizeB) return;
        const int32_t size = sizeA != 0 ? sizeA : sizeB;
        if (size == 0 || !isValidFrameSize(size)) return;

        const int bins = frameBinsForSize(size);
        std::fill(buffer, buffer + 2 * bins, 0.0f);
        if (sizeA != 0) addScaled(spectrumInA, factorA);
        if (sizeB != 0) addScaled(spectrumInB, factorB);
        sendFrame(spectrumOut, buffer, size);
    }

private:
    void updateFactor(float sample, float& lastGain, float& factor, bool lawChanged) const {
        const float g = std::min(sample, 1.0f);  // a NaN sample stays NaN
        if (g == lastGain && !lawChanged) return;  // NaN compares unequal: recomputed
        lastGain = g;
        if (!positionLaw)
            factor = g;
        else
            factor = g >= 0.0f ? positionToLevel(g) : -positionToLevel(-g);
    }

    void addScaled(const BlobInPin& pin, float factor) {
        const SpectrumFrameView in = viewFrame(pin);
        const int bins = in.bins();
        for (int i = 0; i < bins; ++i) {
            buffer[2 * i] += in.re(i) * factor;
            buffer[2 * i + 1] += in.im(i) * factor;
        }
    }

    BlobInPin spectrumInA;
    BlobInPin spectrumInB;
    AudioInPin gainA;
    AudioInPin gainB;
    ListInPin gainLaw;
    BlobOutPin spectrumOut;
    float buffer[FRAME_BUFFER_FLOATS];
    float lastGainA = 1.0f;
    float lastGainB = 1.0f;
    float factorA = 1.0f;
    float factorB = 1.0f;
    bool positionLaw = false;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(Mixer, W16("Mixer"));

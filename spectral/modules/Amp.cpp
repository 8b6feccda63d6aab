#include <cmath>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/level_tables.h"

// Amp: scales every bin of each incoming frame by a gain read from an audio
// input at the frame's own block position. Two gain laws: linear (the sample
// is the factor) and fader position, where the sample is a position on the
// 70 dB level scale (1.0 = unity, 0 = silence, 2.0 about +70 dB); above 2 the
// factor continues as 10^((g - 1) * 4), a steeper curve than the table's, so
// it steps from about 3162 to 10000 just above 2.
//
// The factor is kept with the gain it came from, so a steady gain costs no
// table lookup or power per frame; a change of law forces one recomputation.
//
// Real-time contract: the output frame is built in a fixed array inside the
// object; the output pin reallocates only when the frame size changes.
namespace {

class Amp final : public MpBase {
public:
    Amp() {
        registerPin(0, &spectrumIn);
        registerPin(1, &gainIn);
        registerPin(2, &gainLaw);
        registerPin(3, &spectrumOut);
    }

    void onPinsChanged() override {
        if (gainLaw.updated) {
            const bool law = gainLaw.value == 1;
            if (law != positionLaw) {
                positionLaw = law;
                factorStale = true;
            }
        }
        if (!spectrumIn.updated) return;
        const int32_t size = spectrumIn.value.byteCount();
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;

        const float g = gainIn.sampleAt(-1);
        if (!(g == lastGain) || factorStale) {  // a NaN gain never equals the last one
            lastGain = g;
            factor = gainFactor(g);
            factorStale = false;
        }

        frame.copyBinsTo(buffer);
        const int floats = 2 * frame.bins();
        for (int i = 0; i < floats; ++i) buffer[i] *= factor;

        sendFrame(spectrumOut, buffer, size);
    }

private:
    float gainFactor(float g) const {
        if (!positionLaw) return g;
        if (g <= 2.0f) return positionToLevel(g);  // below 0 reads the table's 0
        return std::pow(10.0f, (g - 1.0f) * 4.0f);  // above 2, and NaN
    }

    BlobInPin spectrumIn;
    AudioInPin gainIn;
    ListInPin gainLaw;
    BlobOutPin spectrumOut;

    float buffer[FRAME_BUFFER_FLOATS] = {};
    float lastGain = 1.0f;
    float factor = 1.0f;
    bool positionLaw = true;
    bool factorStale = false;  // the law changed: recompute at the next frame
};

}  // namespace

QSM_REGISTER_DSP_MODULE(Amp, W16("Amp"));

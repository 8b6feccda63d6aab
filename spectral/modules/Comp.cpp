#include <algorithm>
#include <cmath>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/comp_transfer.h"
#include "spectral/core/curve_builders.h"
#include "spectral/core/curve_text.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/level_tables.h"

// Comp: frame-level dynamics through a drawn transfer curve. Each frame's
// peak bin magnitude is looked up on the curve (x the input level, y the
// output level) and every bin is scaled by one gain so that the peak comes
// out at the curve's level. Levels are linear amplitudes, or positions on
// the 70 dB display scale when the scale pin is 1. Two float outputs meter
// the input and output levels (times 10) and are sent only when they change,
// before the frame.
//
// Until a curve text parses the transfer table is all zero: frames come out
// silent. The table is not clamped, so a smooth mode's overshoot below 0
// inverts the frame in linear scale.
//
// Real-time contract: the 2048-entry table is filled only when the curve or
// mode changes; a frame costs one pass for the peak, a few table reads and
// one pass to scale. The output pin reallocates only when the size changes.
namespace {

class Comp final : public MpBase {
public:
    Comp() {
        registerPin(0, &spectrumIn);
        registerPin(1, &curveText);
        registerPin(2, &interpolation);
        registerPin(3, &levelScale);
        registerPin(4, &spectrumOut);
        registerPin(5, &inputLevel);
        registerPin(6, &outputLevel);
        std::fill(std::begin(transferTable), std::end(transferTable), 0.0f);
        std::fill(std::begin(buffer), std::end(buffer), 0.0f);
        preloadCurve(curve, {0.0f, 0.0f}, {1.0f, 0.0f});
    }

    void onPinsChanged() override {
        if (curveText.updated && parseCurveText(curveText.value, COMP_CURVE_FORMAT, curve)) {
            buildTransferTable(curve, curveMode, transferTable);
        }
        if (interpolation.updated) {
            const int32_t m = std::min(interpolation.value, int32_t{CURVE_QUADRATIC});
            if (m != curveMode) {
                curveMode = m;
                buildTransferTable(curve, curveMode, transferTable);  // nothing while there is no curve
            }
        }
        if (levelScale.updated) positionScale = levelScale.value == 1;

        if (!spectrumIn.updated) return;
        const int32_t size = spectrumIn.value.byteCount();
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;
        const int32_t bins = frame.bins();
        frame.copyBinsTo(buffer);

        float power = 0.0f;
        for (int32_t k = 0; k < bins; ++k) {
            const float p = buffer[2 * k] * buffer[2 * k] + buffer[2 * k + 1] * buffer[2 * k + 1];
            if (p > power) power = p;
        }
        const float peak = std::sqrt(power);
        float g;
        float out;
        if (positionScale) {
            g = lookupTransfer(transferTable, levelToPosition(peak));
            out = positionToLevel(g);
        } else {
            g = lookupTransfer(transferTable, peak);
            out = g;
        }
        scaleBins(bins, peak, out);

        const float inMeter = 10.0f * (positionScale ? levelToPosition(peak) : peak);
        if (!(inMeter == inputLevel.value)) {
            inputLevel.value = inMeter;
            inputLevel.transmitValue();
        }
        const float outMeter = 10.0f * (positionScale ? g : out);
        if (!(outMeter == outputLevel.value)) {
            outputLevel.value = outMeter;
            outputLevel.transmitValue();
        }
        sendFrame(spectrumOut, buffer, size);
    }

private:
    // Every bin times out/peak (0 for a silent frame). The gain stays finite:
    // a peak whose square underflows reads as silence.
    void scaleBins(int32_t bins, float peak, float out) {
        const float gain = peak == 0.0f ? 0.0f : out / peak;
        for (int32_t i = 0; i < 2 * bins; ++i) buffer[i] *= gain;
    }

    BlobInPin spectrumIn;
    StringInPin curveText;
    ListInPin interpolation;
    ListInPin levelScale;
    BlobOutPin spectrumOut;
    FloatOutPin inputLevel;
    FloatOutPin outputLevel;

    float transferTable[COMP_TRANSFER_SIZE];
    Curve curve;
    int32_t curveMode = CURVE_LINEAR;
    bool positionScale = false;
    float buffer[FRAME_BUFFER_FLOATS];
};

}  // namespace

QSM_REGISTER_DSP_MODULE(Comp, W16("Comp"));

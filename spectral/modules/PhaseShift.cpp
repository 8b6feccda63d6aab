#include <algorithm>
#include <cmath>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/cis_table.h"
#include "spectral/core/curve_builders.h"
#include "spectral/core/curve_text.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"

// PhaseShift: turns the phase of every bin by an amount drawn as a curve over
// the octave axis, y being a phase in tenths of a turn (y = 5 is half a
// turn). The curve becomes one unit phasor per bin; each frame is multiplied
// by them bin by bin, so magnitudes are unchanged.
//
// The curve may step: two points can share an x. An empty curve text keeps
// the curve in force; any other text that does not parse leaves the phasors
// of the last curve.
//
// Real-time contract: the phasors and the output frame are fixed arrays
// inside the object, rebuilt only when the curve, mode, octaves or frame size
// change; the output pin reallocates only when the frame size changes.
namespace {

// A phase in turns brought into [0, 1).
float wrapTurns(float v) {
    if (v < 0.0f) v += 1.0f;
    if (v >= 1.0f || v < 0.0f) {
        v -= std::trunc(v);
        if (v < 0.0f) v += 1.0f;
    }
    return v;
}

class PhaseShift final : public MpBase {
public:
    PhaseShift() {
        registerPin(0, &spectrumIn);
        registerPin(1, &curveText);
        registerPin(2, &octaveCount);
        registerPin(3, &interpolation);
        registerPin(4, &spectrumOut);
        preloadCurve(curve, {0.0f, 0.0f}, {1.0f, 0.0f});
        for (int32_t k = 0; k < MAX_FRAME_BINS; ++k) phasors[k] = Phasor{1.0f, 0.0f};
        std::fill(std::begin(buffer), std::end(buffer), 0.0f);
    }

    void onPinsChanged() override {
        bool changed = false;
        if (curveText.updated) changed = parseCurveText(curveText.value, PHASESHIFT_CURVE_FORMAT, curve);
        if (interpolation.updated) {
            curveMode = interpolation.value;
            changed = true;
        }
        bool rebuild = changed;
        if (octaveCount.updated && octaveCount.value > 0) {
            const int32_t n = clampOctaves(octaveCount.value);
            if (n != octaves) {
                octaves = n;
                rebuild = true;
            }
        }
        if (rebuild && bins != 0) buildPhasors();

        if (!spectrumIn.updated) return;
        const int32_t size = spectrumIn.value.byteCount();
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;
        if (frame.bins() != bins) {
            bins = frame.bins();
            buildPhasors();
        }
        frame.copyBinsTo(buffer);
        for (int32_t k = 0; k < bins; ++k) {
            const float re = buffer[2 * k];
            const float im = buffer[2 * k + 1];
            const Phasor& p = phasors[k];
            buffer[2 * k] = re * p.re - im * p.im;
            buffer[2 * k + 1] = im * p.re + re * p.im;
        }
        sendFrame(spectrumOut, buffer, size);
    }

private:
    void buildPhasors() {
        if (curve.pointCount == 0) return;
        if (curveMode == CURVE_SINGLE_BINS) {
            buildSingleBins(
                curve, octaves, bins, [this](int32_t k, float y) { phasors[k] = cisLookup(wrapTurns(y)); },
                [this](int32_t k) { phasors[k] = Phasor{1.0f, 0.0f}; });
        } else {
            buildCurveBins(curve, curveMode, octaves, bins,
                           [this](int32_t k, float v) { phasors[k] = cisLookup(wrapTurns(v)); });
        }
    }

    BlobInPin spectrumIn;
    StringInPin curveText;
    IntInPin octaveCount;
    ListInPin interpolation;
    BlobOutPin spectrumOut;

    int32_t bins = 0;
    int32_t curveMode = CURVE_LINEAR;
    int32_t octaves = 8;
    Curve curve;
    Phasor phasors[MAX_FRAME_BINS];
    float buffer[FRAME_BUFFER_FLOATS];
};

}  // namespace

QSM_REGISTER_DSP_MODULE(PhaseShift, W16("PhaseShift"));

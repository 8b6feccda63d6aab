#include <algorithm>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/curve_builders.h"
#include "spectral/core/curve_text.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/level_tables.h"

// FiltSplit: filters frames by a gain curve over the octave axis (y a gain
// position: 0 silence, 1 unity, 2 +70 dB) and, when enabled, also sends the
// complementary part: the complement mirrors the mask about position 0.5 on
// the attenuation side, so a bin the mask removes passes the complement at
// 0 dB, a bin the mask passes at 0 dB (or boosts) is absent from it.
//
// Gains of exactly 0 and 1 are plain zeros and copies, so with a curve of
// such gains the two outputs add up to the input exactly.
//
// Real-time contract: the masks and both output frames are fixed arrays
// inside the object; the masks are rebuilt only when the curve, mode,
// octaves or frame size change, and the complement frame is computed only
// while it is enabled. The output pins reallocate only when the size changes.
namespace {

class FiltSplit final : public MpBase {
public:
    FiltSplit() {
        registerPin(0, &spectrumIn);
        registerPin(1, &curveText);
        registerPin(2, &octaveCount);
        registerPin(3, &interpolation);
        registerPin(4, &splitOn);
        registerPin(5, &maskedOut);
        registerPin(6, &complementOut);
        std::fill(std::begin(input), std::end(input), 0.0f);
        std::fill(std::begin(maskedFrame), std::end(maskedFrame), 0.0f);
        std::fill(std::begin(complementFrame), std::end(complementFrame), 0.0f);
        std::fill(std::begin(mask), std::end(mask), 0.0f);
        std::fill(std::begin(complement), std::end(complement), 0.0f);
        preloadCurve(curve, {0.0f, 0.0f}, {1.0f, 0.0f});
    }

    void onPinsChanged() override {
        if (curveText.updated && parseCurveText(curveText.value, FILTSPLIT_CURVE_FORMAT, curve) && bins != 0) {
            buildMask();
        }
        if (octaveCount.updated && octaveCount.value > 0) {
            const int32_t n = clampOctaves(octaveCount.value);
            if (n != octaves) {
                octaves = n;
                if (bins != 0) buildMask();
            }
        }
        if (interpolation.updated && interpolation.value != curveMode) {
            curveMode = interpolation.value;
            if (bins != 0) buildMask();
        }
        if (splitOn.updated) split = splitOn.value;

        if (!spectrumIn.updated) return;
        const int32_t size = spectrumIn.value.byteCount();
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;
        if (frame.bins() != bins) {
            bins = frame.bins();
            buildMask();
        }
        frame.copyBinsTo(input);
        for (int32_t k = 0; k < bins; ++k) {
            const float re = input[2 * k];
            const float im = input[2 * k + 1];
            const float g = mask[k];
            float* m = maskedFrame + 2 * k;
            float* c = complementFrame + 2 * k;
            if (g == 0.0f) {
                m[0] = m[1] = 0.0f;
                if (split) {
                    c[0] = re;
                    c[1] = im;
                }
            } else if (g == 1.0f) {
                m[0] = re;
                m[1] = im;
                if (split) c[0] = c[1] = 0.0f;
            } else {
                m[0] = re * g;
                m[1] = im * g;
                if (split) {
                    c[0] = re * complement[k];
                    c[1] = im * complement[k];
                }
            }
        }
        sendFrame(maskedOut, maskedFrame, size);
        if (split) {
            sendFrame(complementOut, complementFrame, size);
        }
    }

private:
    void setGain(int32_t k, float v) {
        v = v > 0.0f ? std::min(v, 2.0f) : 0.0f;
        mask[k] = positionToLevel(v);
        complement[k] = v <= 1.0f ? positionToLevel(1.0f - v) : 0.0f;
    }

    void buildMask() {
        if (curve.pointCount == 0) return;
        if (curveMode == CURVE_SINGLE_BINS) {
            buildSingleBins(
                curve, octaves, bins, [this](int32_t k, float y) { setGain(k, y); },
                [this](int32_t k) {
                    mask[k] = 0.0f;
                    complement[k] = 1.0f;
                });
        } else {
            buildCurveBins(curve, curveMode, octaves, bins, [this](int32_t k, float v) { setGain(k, v); });
        }
    }

    BlobInPin spectrumIn;
    StringInPin curveText;
    IntInPin octaveCount;
    ListInPin interpolation;
    BoolInPin splitOn;
    BlobOutPin maskedOut;
    BlobOutPin complementOut;

    float input[FRAME_BUFFER_FLOATS];
    float maskedFrame[FRAME_BUFFER_FLOATS];
    float complementFrame[FRAME_BUFFER_FLOATS];
    float mask[MAX_FRAME_BINS];
    float complement[MAX_FRAME_BINS];
    Curve curve;
    int32_t octaves = 8;
    int32_t bins = 0;
    int32_t curveMode = CURVE_LINEAR;
    bool split = false;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(FiltSplit, W16("FiltSplit"));

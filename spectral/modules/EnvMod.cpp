#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/curve_builders.h"
#include "spectral/core/curve_text.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"

// EnvMod: moves a spectral envelope (the real parts of a frame, the form in
// which EnvGen sends one) along the frequency axis. Warp modes:
//   0 pass the frame on;
//   1 transpose by 10 x the sample of one audio input in octaves and shift
//     by 10 x the sample of another in Hz, both read at the frame's position;
//   2 a frequency ratio per bin, drawn as a curve spanning 1/r..r: each
//     output bin reads the input at its own frequency times the ratio;
//   3 the same ratios by writing: each input bin is carried to its new place
//     and the bins passed on the way are filled with a straight ramp towards
//     its value (ramps that fold back over each other add up).
// Any other mode passes the frame on, like 0. Output imaginary parts are 0
// in modes 1-3.
//
// The ratio range r is kept to 1 < r <= 16, so that the longest ramp of mode
// 3 spans at most 16 frames' worth of bins: a frame costs O(bins).
//
// Real-time contract: the output frame, the ratios per bin and the 4096
// powers of r are fixed arrays inside the object; the powers are recomputed
// only when r changes and the ratios when the curve, mode, octaves or frame
// size change. The output pin reallocates only when the frame size changes.
namespace {

constexpr float MAX_RATIO_RANGE = 16.0f;
constexpr int32_t RATIO_TABLE_SIZE = 4096;

// Float to int with saturation; NaN gives 0.
int32_t saturatingTruncate(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

class EnvMod final : public MpBase {
public:
    EnvMod() {
        registerPin(0, &spectrumIn);
        registerPin(1, &warpMode);
        registerPin(2, &transposeIn);
        registerPin(3, &shiftIn);
        registerPin(4, &curveText);
        registerPin(5, &ratioRange);
        registerPin(6, &interpolation);
        registerPin(7, &octaveCount);
        registerPin(8, &spectrumOut);
        std::fill(std::begin(input), std::end(input), 0.0f);
        std::fill(std::begin(work), std::end(work), 0.0f);
        std::fill(std::begin(binRatio), std::end(binRatio), 0.0f);
        std::fill(std::begin(ratioTable), std::end(ratioTable), 1.0f);
        // In text units: the curve is 0 everywhere, the ratio 1/r.
        preloadCurve(curve, {-5.0f, 0.0f}, {5.0f, 0.0f});
    }

    void onPinsChanged() override {
        if (warpMode.updated) warp = warpMode.value;
        bool changed = false;
        if (curveText.updated) changed = parseCurveText(curveText.value, ENVMOD_CURVE_FORMAT, curve);
        if (ratioRange.updated && ratioRange.value > 1.0f) {  // NaN fails the test
            const float r = std::min(ratioRange.value, MAX_RATIO_RANGE);
            if (r != range) {
                range = r;
                buildPowerTable();
                changed = true;
            }
        }
        if (interpolation.updated) {
            const int32_t m = std::min(interpolation.value, int32_t{CURVE_QUADRATIC});
            if (m != curveMode) {
                curveMode = m;
                changed = true;
            }
        }
        bool rebuild = changed;
        if (octaveCount.updated && octaveCount.value >= 1) {
            const int32_t n = clampOctaves(octaveCount.value);
            if (n != octaves) {
                octaves = n;
                rebuild = true;
            }
        }
        if (rebuild && curve.pointCount != 0 && bins != 0) buildEnvelope();

        if (!spectrumIn.updated) return;
        const int32_t size = spectrumIn.value.byteCount();
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;
        if (frame.bins() != bins) {
            bins = frame.bins();
            if (curve.pointCount != 0) buildEnvelope();
        }
        const float u = 10.0f * transposeIn.sampleAt(-1);
        if (!(u == transposeVolts)) {
            transposeVolts = u;
            transposeRatio = std::exp2(-u);
        }
        shiftHz = 10.0f * shiftIn.sampleAt(-1);

        frame.copyBinsTo(input);
        if (warp >= 1 && warp <= 3) {
            warpFrame(input, work, bins);
            sendFrame(spectrumOut, work, size);
        } else {
            sendFrame(spectrumOut, input, size);
        }
    }

private:
    void buildPowerTable() {
        const float c = 2.0f / 4095.0f;
        for (int32_t i = 0; i < RATIO_TABLE_SIZE; ++i) {
            ratioTable[i] = std::pow(range, static_cast<float>(i) * c - 1.0f);
        }
    }

    // binRatio[0..bins-1]: the curve (a position 0..1) read through the
    // power table, so position 0.5 is the ratio 1.
    void buildEnvelope() {
        buildCurveBins(curve, curveMode, octaves, bins, [this](int32_t k, float v) {
            v = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
            const float t = v * static_cast<float>(RATIO_TABLE_SIZE - 1);
            const int32_t j = static_cast<int32_t>(t);
            const float f = t - static_cast<float>(j);
            float ratio = (1.0f - f) * ratioTable[j];
            if (j + 1 < RATIO_TABLE_SIZE) ratio += f * ratioTable[j + 1];
            binRatio[k] = ratio;
        });
    }

    // Reads the real parts of in[0..n-1], writes out[0..n-1] (modes 1-3).
    void warpFrame(const float* in, float* out, int32_t n) {
        if (warp == 1) {
            float fs = querySampleRate();
            if (!(fs > 0.0f) || !std::isfinite(fs)) fs = 44100.0f;
            const float s = static_cast<float>(2 * n - 2) * shiftHz / fs;  // the shift in bins
            for (int32_t k = 0; k < n; ++k) {
                const float src = (static_cast<float>(k) - s) * transposeRatio;
                out[2 * k] = readInterpolated(in, n, src, src >= 0.0f && src <= static_cast<float>(n - 1));
            }
        } else if (warp == 2) {
            for (int32_t k = 0; k < n; ++k) {
                out[2 * k] = readInterpolated(in, n, binRatio[k] * static_cast<float>(k), true);
            }
        } else if (warp == 3) {
            std::fill(out, out + 2 * n, 0.0f);
            int32_t q = 0;    // running position
            float y = in[0];  // running value
            out[0] = in[0];
            for (int32_t j = 1; j < n; ++j) {
                const int32_t target = saturatingTruncate(binRatio[j] * static_cast<float>(j));
                if (target == q) continue;  // input bin j is dropped
                const int32_t m = target > q ? target - q : q - target;
                const int32_t step = target > q ? 1 : -1;
                const float increment = (in[2 * j] - y) / static_cast<float>(m);
                while (q != target) {
                    q += step;
                    y += increment;
                    if (q >= 0 && q < n) out[2 * q] += y;
                }
            }
        }
    }

    // in[j] blended towards in[j + 1] at src; outside the frame (or NaN) 0.
    static float readInterpolated(const float* in, int32_t n, float src, bool blendNext) {
        if (!(src == src)) return 0.0f;
        const int32_t j = saturatingTruncate(src);
        if (j < 0 || j >= n) return 0.0f;
        const float w = std::abs(src - static_cast<float>(j));
        float value = (1.0f - w) * in[2 * j];
        if (blendNext && j + 1 < n) value += w * in[2 * (j + 1)];
        return value;
    }

    BlobInPin spectrumIn;
    ListInPin warpMode;
    AudioInPin transposeIn;
    AudioInPin shiftIn;
    StringInPin curveText;
    FloatInPin ratioRange;
    ListInPin interpolation;
    IntInPin octaveCount;
    BlobOutPin spectrumOut;

    int32_t warp = 0;
    int32_t curveMode = CURVE_LINEAR;
    int32_t octaves = 8;
    float range = 1.0f;
    float transposeVolts = 0.0f;
    float transposeRatio = 1.0f;
    float shiftHz = 0.0f;
    int32_t bins = 0;
    float input[FRAME_BUFFER_FLOATS];
    float work[FRAME_BUFFER_FLOATS];
    Curve curve;
    float binRatio[MAX_FRAME_BINS];
    float ratioTable[RATIO_TABLE_SIZE];
};

}  // namespace

QSM_REGISTER_DSP_MODULE(EnvMod, W16("EnvMod"));

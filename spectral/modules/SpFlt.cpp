#include <algorithm>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/curve_builders.h"
#include "spectral/core/curve_text.h"
#include "spectral/core/fft.h"
#include "spectral/core/level_tables.h"
#include "spectral/core/partitioned_fir.h"

// SpFlt: an audio FIR filter whose magnitude response is drawn as a curve
// over the octave axis (y a gain position: 0 silence, 1 unity, 2 +70 dB).
// The curve is sampled at the L/2 + 1 bins of an L-point spectrum, given the
// linear phase of a delay of L/2 samples (alternate bins negated) and turned
// into L taps by one inverse real transform; L is 64 << pin value, 64..1024.
// A flat unity curve is a pure delay of L/2 samples: bins 0 and L/2 carry
// 1/L, the others 2/L, the one-sided weights of a real spectrum.
//
// The filter runs without latency as a direct head and an FFT-partitioned
// tail (partitioned_fir.h), equal to the direct form up to rounding; a NaN
// or infinite input sample makes exactly the L outputs it reaches non-finite,
// as the direct form does. A new curve swaps the taps from the next sample
// on without clearing what earlier samples owe the coming outputs (the old
// and new taps overlap for L - 1 samples, no click); a new length clears it
// all. The output is silent until
// the length is known. A curve text that does not parse leaves the taps as
// they are, and a later change of length redesigns them from the last curve
// that parsed.
//
// Real-time contract: all buffers are fixed members sized for L = 1024; the
// kernel is designed only when its inputs change (one inverse FFT of L
// points, then one forward transform per tail partition); nothing allocates.
namespace {

constexpr int32_t MAX_KERNEL_LENGTH = 1024;
constexpr int32_t MAX_KERNEL_LENGTH_INDEX = 4;
static_assert(MAX_KERNEL_LENGTH <= PartitionedFir::MAX_TAPS, "the filter holds the longest kernel");

class SpFlt final : public MpBase {
public:
    SpFlt() {
        registerPin(0, &audioIn);
        registerPin(1, &curveText);
        registerPin(2, &interpolation);
        registerPin(3, &octaveCount);
        registerPin(4, &kernelLengthIndex);
        registerPin(5, &audioOut);
        std::fill(std::begin(spectrum), std::end(spectrum), 0.0f);
        preloadCurve(curve, {0.0f, 1.0f}, {1.0f, 1.0f});
        designCurve = curve;
        setProcessFunction(&SpFlt::processSamples);
    }

    void onPinsChanged() override {
        bool changed = false;
        if (curveText.updated) {
            if (parseCurveText(curveText.value, SPFLT_CURVE_FORMAT, curve)) designCurve = curve;
            changed = true;
        }
        if (interpolation.updated) {
            curveMode = interpolation.value;
            changed = true;
        }
        if (octaveCount.updated) {
            const int32_t n = clampOctaves(octaveCount.value);
            if (n != octaves) {
                octaves = n;
                changed = true;
            }
        }
        const int32_t index = kernelLengthIndex.value;
        if (kernelLengthIndex.updated && index >= 0 && index <= MAX_KERNEL_LENGTH_INDEX) {
            kernelLength = 1 << (index + 6);
            filter.setLength(kernelLength);
            designKernel();  // from the last curve that parsed, so no stale taps survive
        } else if (changed && curve.pointCount != 0) {
            designKernel();
        }
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        filter.process(audioIn.buffer + bufferOffset, audioOut.buffer + bufferOffset, sampleFrames);
    }

private:
    void designKernel() {
        const int32_t length = kernelLength;
        if (length == 0 || designCurve.pointCount == 0) return;
        const int32_t half = length / 2;
        const float unit = 1.0f / static_cast<float>(length);
        const float twice = unit + unit;
        std::fill(spectrum, spectrum + length + 2, 0.0f);
        buildCurveBins(designCurve, curveMode, octaves, half + 1, [&](int32_t k, float v) {
            v = v > 0.0f ? std::min(v, 2.0f) : 0.0f;
            const float g = positionToLevel(v) * (k == 0 || k == half ? unit : twice);
            spectrum[2 * k] = (k & 1) != 0 ? -g : g;  // a delay of L/2: linear phase
        });
        realFft(spectrum, static_cast<unsigned>(length), FFT_INVERSE, false);
        filter.setTaps(spectrum);
    }

    AudioInPin audioIn;
    StringInPin curveText;
    ListInPin interpolation;
    IntInPin octaveCount;
    ListInPin kernelLengthIndex;
    AudioOutPin audioOut;

    int32_t kernelLength = 0;
    int32_t octaves = 8;
    int32_t curveMode = CURVE_LINEAR;
    float spectrum[MAX_KERNEL_LENGTH + 2];
    Curve curve;
    Curve designCurve;  // the last curve that parsed
    PartitionedFir filter;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(SpFlt, W16("SpFlt"));

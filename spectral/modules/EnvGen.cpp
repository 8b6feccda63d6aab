#include <algorithm>
#include <cstring>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/curve_builders.h"
#include "spectral/core/curve_text.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/hop_clock.h"
#include "spectral/core/level_tables.h"

// EnvGen: a spectral envelope drawn as a curve over the octave axis, sent as
// a frame once per hop of the chosen size and overlap while it runs. Each bin
// carries the curve's level (a display position turned into an amplitude) as
// its real part; imaginary parts stay 0.
//
// The envelope is rebuilt only when the curve, mode, octaves or size change;
// a hop only copies it into the output pin. A curve text that does not parse
// leaves the last envelope in force. No frame goes out until both the size
// and the overlap are known; the hop grid restarts when either changes and
// keeps its phase while the module is stopped.
//
// Real-time contract: the frame is a fixed array inside the object; the
// output pin reallocates only when the frame size changes.
namespace {

class EnvGen final : public MpBase {
public:
    EnvGen() {
        registerPin(0, &run);
        registerPin(1, &curveText);
        registerPin(2, &interpolation);
        registerPin(3, &octaveCount);
        registerPin(4, &fftSizeIndex);
        registerPin(5, &overlapIndex);
        registerPin(6, &spectrumOut);
        std::fill(std::begin(frame), std::end(frame), 0.0f);
        preloadCurve(curve, {0.0f, 0.0f}, {1.0f, 0.0f});
        setSleepMode(false);
        setProcessFunction(&EnvGen::processSamples);
    }

    void onPinsChanged() override {
        bool rebuild = false;
        if (run.updated) running = run.value == 1;
        if (fftSizeIndex.updated) {
            const int32_t n = fftSizeForIndex(fftSizeIndex.value);
            if (n != 0 && n != fftSize) {
                fftSize = n;
                bins = n / 2 + 1;
                hopClock.restart();
                rebuild = true;
            }
        }
        bool newHop = rebuild;
        if (overlapIndex.updated) {
            const int32_t o = overlapForIndex(overlapIndex.value);
            if (o != 0 && o != overlap) {
                overlap = o;
                hopClock.restart();
                newHop = true;
            }
        }
        if (curveText.updated && parseCurveText(curveText.value, ENVGEN_CURVE_FORMAT, curve)) rebuild = true;
        if (octaveCount.updated && octaveCount.value > 0) {
            const int32_t n = clampOctaves(octaveCount.value);
            if (n != octaves) {
                octaves = n;
                rebuild = true;
            }
        }
        if (interpolation.updated && interpolation.value != curveMode) {
            curveMode = interpolation.value;
            rebuild = true;
        }
        if (rebuild && bins != 0 && curve.pointCount != 0) buildEnvelope();
        if (newHop && overlap != 0 && fftSize != 0) hopClock.setHop(fftSize / overlap);
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        // No frames until size and overlap are known; the hop grid runs on
        // while frames are off.
        hopClock.advance(sampleFrames, [&](int32_t s) {
            if (!running) return;
            const int32_t size = bins * BYTES_PER_BIN;
            sendFrame(spectrumOut, frame, size, bufferOffset + s);
        });
    }

private:
    // Real parts of frame[0..bins-1]: the level of the curve at each bin.
    void buildEnvelope() {
        if (curveMode == CURVE_SINGLE_BINS) {
            buildSingleBins(
                curve, octaves, bins,
                [this](int32_t k, float y) { frame[2 * k] = positionToLevel(std::min(std::max(y, 0.0f), 2.0f)); },
                [this](int32_t k) { frame[2 * k] = 0.0f; });
        } else {
            buildCurveBins(curve, curveMode, octaves, bins, [this](int32_t k, float v) {
                frame[2 * k] = positionToLevel(std::min(std::max(v, 0.0f), 1.0f));
            });
        }
    }

    ListInPin run;
    StringInPin curveText;
    ListInPin interpolation;
    IntInPin octaveCount;
    ListInPin fftSizeIndex;
    ListInPin overlapIndex;
    BlobOutPin spectrumOut;

    float frame[FRAME_BUFFER_FLOATS];
    Curve curve;
    HopClock hopClock;  // frames are due on a grid of N / overlap samples
    bool running = true;
    int32_t overlap = 0;
    int32_t fftSize = 0;
    int32_t bins = 0;
    int32_t octaves = 8;
    int32_t curveMode = CURVE_LINEAR;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(EnvGen, W16("EnvGen"));

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/cis_table.h"
#include "spectral/core/curve_text.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/hop_clock.h"
#include "spectral/core/level_tables.h"
#include "spectral/core/octave_axis.h"
#include "spectral/core/peak_model.h"
#include "spectral/core/shift_kernel.h"

// SpecGen: a stream of frames holding steady sinusoidal partials, one per
// point of a curve. A point's x places the partial on the octave axis (-5 at
// 0 Hz, 5 at Nyquist), its y gives the level as a display position (5 is
// full scale, -5 silence). An audio input transposes every partial together:
// 10 x the sample = octaves, read at each frame from the sample at which it
// is sent.
//
// Once per hop of the chosen size and overlap, while it runs, every audible
// partial is drawn into a fresh frame as the ideal Hann-window peak of the
// peak model, with its kernel centred on the bin at or below the partial
// (taps past either end are dropped, not folded). Each partial keeps its
// phase in turns and gains f / overlap turns per hop at f bins, so a steady
// curve gives a phase-coherent stream. A partial that rises past the last
// bin keeps the taps that still land in the frame, so it fades out over the
// kernel's half width instead of vanishing at once; from 17 bins past the
// last bin no tap lands and it is not drawn. A partial whose frequency is not
// finite is not drawn and keeps its phase.
//
// No frame goes out until both the size and the overlap are known; every
// update of either restarts the hop grid, and an update of the overlap or a
// new point count restarts all phases at 0. The grid keeps running while the
// module is stopped.
//
// Real-time contract: the frame, the kernel taps and the phases are fixed
// inside the object; a frame costs a clear of its bins and one kernel fill and
// 33 complex multiply-adds per partial. The output pin reallocates only when
// the frame size changes; a curve text is parsed only when it changes.
namespace {

class SpecGen final : public MpBase {
public:
    SpecGen() {
        registerPin(0, &run);
        registerPin(1, &curveText);
        registerPin(2, &octaveCount);
        registerPin(3, &transposeIn);
        registerPin(4, &fftSizeIndex);
        registerPin(5, &overlapIndex);
        registerPin(6, &spectrumOut);
        std::fill(std::begin(frame), std::end(frame), 0.0f);
        std::fill(std::begin(partialPhase), std::end(partialPhase), 0.0f);
        preloadCurve(curve, {0.0f, 0.0f}, {1.0f, 0.0f});
        setSleepMode(false);
        setProcessFunction(&SpecGen::processSamples);
    }

    void onPinsChanged() override {
        bool newHop = false;
        bool resetPhases = false;
        if (run.updated) running = run.value == 1;
        if (fftSizeIndex.updated) {
            const int32_t n = fftSizeForIndex(fftSizeIndex.value);
            if (n != 0) {
                fftSize = n;
                bins = n / 2 + 1;
                hopClock.restart();
                newHop = true;
            }
        }
        if (overlapIndex.updated) {
            const int32_t o = overlapForIndex(overlapIndex.value);
            if (o != 0) {
                overlap = o;
                hopClock.restart();
                newHop = true;
                resetPhases = true;
            }
        }
        if (curveText.updated) {
            const int32_t before = curve.pointCount;
            parseCurveText(curveText.value, SPECGEN_CURVE_FORMAT, curve);
            if (curve.pointCount != before) resetPhases = true;
        }
        if (octaveCount.updated) octaves = clampOctaves(octaveCount.value);
        if (newHop && overlap != 0 && fftSize != 0) hopClock.setHop(fftSize / overlap);
        if (resetPhases) std::fill(std::begin(partialPhase), std::end(partialPhase), 0.0f);
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        hopClock.advance(sampleFrames, [&](int32_t s) {
            if (!running) return;
            const int32_t at = bufferOffset + s;
            const float u = 10.0f * (transposeIn.buffer ? transposeIn.buffer[at] : 0.0f);
            if (!(u == transposeVolts)) {
                transposeVolts = u;
                transposeRatio = std::exp2(u);
            }
            synthesizeFrame();
            sendFrame(spectrumOut, frame, bins * BYTES_PER_BIN, at);
        });
    }

private:
    // frame[0..bins-1] from the partials; advances their phases by one hop.
    void synthesizeFrame() {
        std::fill(frame, frame + 2 * bins, 0.0f);
        const int32_t count = curve.pointCount;
        if (count == 0) return;
        const OctaveAxis axis(octaves);
        const float lastBin = static_cast<float>(bins - 1);
        const float hopTurns = 1.0f / static_cast<float>(overlap);
        for (int32_t j = 0; j < count; ++j) {
            const CurvePoint point = curve.points[j];
            if (!(point.y > 0.0f)) continue;  // silent: skipped, phase included
            const float f = transposeRatio * lastBin * axis.fraction(point.x);
            // A partial beyond reach: an infinite or NaN frequency from an
            // extreme transposition places nothing and keeps its phase.
            if (!std::isfinite(f)) continue;
            const float phase = partialPhase[j];
            partialPhase[j] = wrapToUnit(phase + f * hopTurns);
            // Past this no tap reaches the frame (and the bin stays an int32).
            if (!(f < lastBin + static_cast<float>(SHIFT_KERNEL_CENTRE + 1))) continue;
            const float level = positionToLevel(std::min(point.y, 2.0f));
            const Phasor c = cisLookup(phase);
            // Centred on the bin at or below the partial: 0 <= d < 1.
            const float whole = std::trunc(f);
            fillHannPeakKernel(kernel, f - whole);
            placePeak(frame, bins, static_cast<int32_t>(whole), Phasor{level * c.re, level * c.im}, kernel,
                      PeakEdge::Drop);
        }
    }

    ListInPin run;
    StringInPin curveText;
    IntInPin octaveCount;
    AudioInPin transposeIn;
    ListInPin fftSizeIndex;
    ListInPin overlapIndex;
    BlobOutPin spectrumOut;

    float frame[FRAME_BUFFER_FLOATS];
    ShiftKernel kernel;  // scratch taps of the peak drawing
    float partialPhase[MAX_CURVE_POINTS];  // turns, [0, 1)
    Curve curve;  // x: axis position 0..1, y: display position 0..1
    HopClock hopClock;
    bool running = true;
    int32_t overlap = 0;
    int32_t fftSize = 0;
    int32_t bins = 0;
    int32_t octaves = 8;
    float transposeVolts = 0.0f;  // octaves
    float transposeRatio = 1.0f;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(SpecGen, W16("SpecGen"));

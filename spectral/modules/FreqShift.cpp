#include <algorithm>
#include <cmath>
#include <complex>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/cis_table.h"
#include "spectral/core/fft.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/overlap_tracker.h"
#include "spectral/core/shift_kernel.h"
#include "spectral/core/tap_placement.h"

// FreqShift: moves the whole content of each frame up or down by a fixed
// number of Hz (10 x the sample of the shift input, read when a frame
// arrives): a linear frequency shift, not a transposition. Modes:
//   0 whole bins (the shift truncated towards zero);
//   1 whole bins plus the fraction through a ShiftKernel;
//   2 an exact shift of the analytic signal: the positive-frequency bins go
//     to the time domain with a complex FFT, are multiplied by the shift's
//     phasor ramp and come back; content moved below 0 Hz or past Nyquist
//     returns mirrored (conjugated).
// With wrap on, modes 0 and 1 let bins moved past either end re-enter at the
// other (a true modulo, for any shift); without it they are dropped. Any
// other mode sends the previous output again.
//
// A component moved by s bins must gain s / overlap turns more per hop than
// it did, so every frame is first turned by a running phase that grows by
// s / overlap per frame (s the whole shift in mode 0, the full shift
// otherwise). While the overlap is unknown the phase holds one whole hop's
// advance, divided by the overlap once the frame spacing gives one; a new
// frame size or a broken spacing restarts it at 0.
//
// With wrap on, a bin that re-enters at the other end has not moved by s: it
// moved by s - m * bins for the m frame widths it wrapped (m = 1 past the top,
// -1 below bin 0). It takes the running phase of that move, phase - m *
// widthPhase, widthPhase being the running phase of a move by one frame width
// (bins / overlap turns per hop, kept by the same rules as the phase). Given
// the phase of s instead, it would be off by m * bins / overlap turns every
// hop: a tone one bin off that beats with its overlapping frames.
//
// A shift that is not finite (a zero sample rate, a NaN input) counts as 0;
// shifts are kept within +-2^24 bins before any conversion.
//
// Real-time contract: the work area (16384 complex values, the FFT size of
// the largest frame), the input copy and the kernel are fixed members; the
// kernel is recomputed only when the shift, mode, frame size or rate change.
// The module never sleeps: its process function counts samples for the
// overlap.
namespace {

constexpr float MAX_SHIFT_BINS = 16777216.0f;  // 2^24: still whole in float
constexpr int32_t WORK_FLOATS = 2 * MAX_FRAME_FFT_SIZE;

enum ShiftMode : int32_t { SHIFT_WHOLE_BINS = 0, SHIFT_FRACTIONAL = 1, SHIFT_ANALYTIC = 2 };

// a / b rounded towards minus infinity (b > 0): how many frame widths a
// target index lies past bin 0.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return q * b > a ? q - 1 : q;
}

class FreqShift final : public MpBase {
public:
    FreqShift() {
        registerPin(0, &spectrumIn);
        registerPin(1, &shiftIn);
        registerPin(2, &shiftMode);
        registerPin(3, &wrapBins);
        registerPin(4, &spectrumOut);
        std::fill(std::begin(work), std::end(work), 0.0f);
        std::fill(std::begin(input), std::end(input), 0.0f);
        setSleepMode(false);
        setProcessFunction(&FreqShift::processSamples);
        kernel.setOffset(0.0f);
    }

    void processSamples(int32_t /*bufferOffset*/, int32_t sampleFrames) { tracker.countSamples(sampleFrames); }

    void onPinsChanged() override {
        if (shiftMode.updated) {
            mode = shiftMode.value;
            needsRecompute = true;
        }
        if (wrapBins.updated) wrap = wrapBins.value;
        if (!spectrumIn.updated) return;
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;
        const int32_t bins = frame.bins();
        const int32_t n = frame.fftSize();

        const float rate = querySampleRate();
        if (!(rate == sampleRate)) {
            sampleRate = rate;
            needsRecompute = true;
        }
        const OverlapTracker::Change change = tracker.onFrame(bins);
        if (change.sizeChanged) needsRecompute = true;
        // The pending whole-hop advances become one hop's share.
        if (change.adopted != 0) {
            phase = wrapToUnit(phase / static_cast<float>(change.adopted));
            widthPhase = wrapToUnit(widthPhase / static_cast<float>(change.adopted));
        }

        const float hz = 10.0f * shiftIn.sampleAt(-1);
        if (!(hz == shiftHz)) {
            shiftHz = hz;
            needsRecompute = true;
        }
        if (needsRecompute) {
            float s = static_cast<float>(n) * shiftHz / sampleRate;
            if (!std::isfinite(s)) s = 0.0f;
            shiftBins = std::max(-MAX_SHIFT_BINS, std::min(s, MAX_SHIFT_BINS));
            const float whole = std::trunc(shiftBins);
            shiftWhole = static_cast<int32_t>(whole);
            if (mode == SHIFT_FRACTIONAL) kernel.setOffset(shiftBins - whole);
            needsRecompute = false;
        }
        if (change.reset) {
            phase = 0.0f;
            widthPhase = 0.0f;
        }

        shiftFrame(frame, bins);
        sendFrame(spectrumOut, work, spectrumIn.value.byteCount());
        tracker.frameDone();
    }

private:
    void shiftFrame(const SpectrumFrameView& frame, int32_t bins) {
        frame.copyBinsTo(input);
        const Phasor r = cisLookup(wrapToUnit(phase));
        if (mode == SHIFT_WHOLE_BINS) {
            shiftWholeBins(bins, r);
        } else if (mode == SHIFT_FRACTIONAL) {
            shiftFractional(bins, r);
        } else if (mode == SHIFT_ANALYTIC) {
            for (int32_t i = 0; i < bins; ++i) {
                const Phasor y = multiply(Phasor{input[2 * i], input[2 * i + 1]}, r);
                input[2 * i] = y.re;
                input[2 * i + 1] = y.im;
            }
            shiftAnalytic(bins);
        }
        // Mode 0 advances by the whole shift it applied, the others by the full shift.
        const float a = mode == SHIFT_WHOLE_BINS ? static_cast<float>(shiftWhole) : shiftBins;
        const float width = static_cast<float>(bins);
        const int32_t overlap = tracker.overlap();
        if (overlap != 0) {
            phase = wrapToUnit(phase + a / static_cast<float>(overlap));
            widthPhase = wrapToUnit(widthPhase + width / static_cast<float>(overlap));
        } else {
            phase = a;
            widthPhase = width;
        }
    }

    // The turns of content that wrapped m = firstWrap, firstWrap + 1 and
    // firstWrap + 2 frame widths: phase - m * widthPhase (m = 0 is r itself).
    // widthPhase is a multiple of 1/8 or a whole bin count, so the product is
    // exact in double.
    void prepareWrapTurns(int64_t first, Phasor r) {
        firstWrap = first;
        for (int32_t k = 0; k < 3; ++k) {
            const int64_t m = first + k;
            if (m == 0) {
                wrapTurn[k] = r;
                continue;
            }
            double t = static_cast<double>(phase) - static_cast<double>(m) * static_cast<double>(widthPhase);
            t -= std::floor(t);
            wrapTurn[k] = cisLookup(wrapToUnit(static_cast<float>(t)));
        }
    }
    // Input bin i turned for content that wrapped m frame widths.
    Phasor turned(int32_t i, int64_t m) const {
        return multiply(Phasor{input[2 * i], input[2 * i + 1]}, wrapTurn[m - firstWrap]);
    }

    void shiftWholeBins(int32_t bins, Phasor r) {
        std::fill(work, work + 2 * bins, 0.0f);
        if (wrap) {
            // Consecutive targets from shiftWhole on, round the frame: the
            // wrap count grows by one where they pass the top.
            int64_t m = floorDiv(shiftWhole, bins);
            int32_t t = static_cast<int32_t>(shiftWhole - m * bins);
            prepareWrapTurns(m, r);
            for (int32_t i = 0; i < bins; ++i) {
                const Phasor y = turned(i, m);
                work[2 * t] = y.re;
                work[2 * t + 1] = y.im;
                if (++t == bins) {
                    t = 0;
                    ++m;
                }
            }
            return;
        }
        for (int32_t i = 0; i < bins; ++i) {
            const int64_t t = int64_t{shiftWhole} + i;
            if (t < 0 || t >= bins) continue;
            const Phasor y = multiply(Phasor{input[2 * i], input[2 * i + 1]}, r);
            work[2 * t] = y.re;
            work[2 * t + 1] = y.im;
        }
    }

    void shiftFractional(int32_t bins, Phasor r) {
        std::fill(work, work + 2 * bins, 0.0f);
        const Phasor* taps = kernel.taps();
        // Tap j of input bin i lands on bin shiftWhole - 16 + i + j. The taps
        // of one bin cover a run of consecutive targets: inside the frame
        // they are one stretch; with wrap at most two (bins > 33), the second
        // one frame width further round.
        const int64_t first = int64_t{shiftWhole} - SHIFT_KERNEL_CENTRE;
        if (wrap) {
            int64_t m = floorDiv(first, bins);
            int32_t t0 = static_cast<int32_t>(first - m * bins);
            prepareWrapTurns(m, r);
            for (int32_t i = 0; i < bins; ++i) {
                const int32_t split = std::min(SHIFT_KERNEL_TAPS, bins - t0);
                addTaps(taps, 0, split, turned(i, m), t0);
                if (split < SHIFT_KERNEL_TAPS) addTaps(taps, split, SHIFT_KERNEL_TAPS, turned(i, m + 1), -split);
                if (++t0 == bins) {
                    t0 = 0;
                    ++m;
                }
            }
            return;
        }
        for (int32_t i = 0; i < bins; ++i) {
            const int64_t base = first + i;
            const int64_t lo = std::max<int64_t>(0, -base);
            const int64_t hi = std::min<int64_t>(SHIFT_KERNEL_TAPS, int64_t{bins} - base);
            if (lo < hi) {
                const Phasor y = multiply(Phasor{input[2 * i], input[2 * i + 1]}, r);
                addTaps(taps, static_cast<int32_t>(lo), static_cast<int32_t>(hi), y, static_cast<int32_t>(base));
            }
        }
    }

    // work[offset + j] += taps[j] * y for j in [from, to).
    void addTaps(const Phasor* taps, int32_t from, int32_t to, Phasor y, int32_t offset) {
        if (to > from) addComplexTaps(work + 2 * (offset + from), taps + from, to - from, y);
    }

    void shiftAnalytic(int32_t bins) {
        const int32_t n = fftSizeForBins(bins);
        std::copy(input, input + 2 * bins, work);
        std::fill(work + 2 * bins, work + 2 * n, 0.0f);
        complexFft(work, static_cast<unsigned>(n), FFT_FORWARD);
        // The ramp e^(i 2 pi shift t / N), t = 0..N-1, stepped in double so
        // that 16384 steps keep it on the unit circle.
        const double turnsPerSample = static_cast<double>(wrapToUnit(shiftBins * (1.0f / static_cast<float>(n))));
        const std::complex<double> step = std::polar(1.0, 6.283185307179586 * turnsPerSample);
        std::complex<double> p(1.0 / n, 0.0);
        for (int32_t t = 0; t < n; ++t) {
            const std::complex<double> z(work[2 * t], work[2 * t + 1]);
            const std::complex<double> v = z * p;
            work[2 * t] = static_cast<float>(v.real());
            work[2 * t + 1] = static_cast<float>(v.imag());
            p *= step;
        }
        complexFft(work, static_cast<unsigned>(n), FFT_INVERSE);
        // What moved past either end sits at negative frequencies: it returns
        // conjugated onto its mirror bin.
        for (int32_t k = 1; k < bins - 1; ++k) {
            work[2 * k] += work[2 * (n - k)];
            work[2 * k + 1] -= work[2 * (n - k) + 1];
        }
    }

    BlobInPin spectrumIn;
    AudioInPin shiftIn;
    ListInPin shiftMode;
    BoolInPin wrapBins;
    BlobOutPin spectrumOut;

    float work[WORK_FLOATS];
    float input[FRAME_BUFFER_FLOATS];
    float phase = 0.0f;       // turns
    float widthPhase = 0.0f;  // turns of a move by one frame width (bins)
    Phasor wrapTurn[3] = {};  // prepareWrapTurns()
    int64_t firstWrap = 0;
    ShiftKernel kernel;
    float shiftHz = 0.0f;
    int32_t mode = SHIFT_WHOLE_BINS;
    bool wrap = false;
    bool needsRecompute = false;
    float shiftBins = 0.0f;
    int32_t shiftWhole = 0;
    float sampleRate = 0.0f;
    OverlapTracker tracker;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(FreqShift, W16("FreqShift"));

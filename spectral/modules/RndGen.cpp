#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/hop_clock.h"
#include "spectral/core/virtual_window.h"

// RndGen: a stream of noise frames, one every hop, that together describe one
// continuous noise signal. Per frame:
//   1. every bin gets fresh uniform values from a seeded 32-bit xorshift;
//   2. a 41-tap kernel (1/o)·sinc(d/o)·e^(i·pi·d/o) across bins confines that
//      noise to one hop-long stretch of the block (o = overlap);
//   3. the result joins a running sum of the last o contributions; every hop
//      the sum turns bin k by k/o turns (the time shift of one hop) and drops
//      the contribution that is o frames old;
//   4. the raised-cosine window is applied on the bins, and the frame leaves
//      at the exact sample where its hop ends.
// The same seed gives the same frames. The module never sleeps.
//
// The hop phasor of bin k is built from the exact fraction (k mod o)/o of a
// turn, so o turns of it bring a contribution back onto itself and step 3
// removes it: a float product k·(1/o)·2·pi would drift by many ulps in the
// top bins and leave residues there that pile up over hours.
//
// Real-time contract: every array (eight history slots of the largest frame
// included) is fixed inside the object; nothing allocates except the output
// blob taking a new byte count on a size change.
namespace {

constexpr int SMOOTH_TAPS = 20;  // per side; with the centre tap 41 in all
constexpr int MAX_OVERLAP = 8;

// sin(m·pi/8), from the correctly rounded floats of the first quarter turn.
inline float sixteenthTurnSine(int m) {
    static const float quarter[5] = {0.0f, 0.38268343f, 0.70710677f, 0.9238795f, 1.0f};
    m &= 15;
    const int f = m & 7;
    const float s = quarter[f <= 4 ? f : 8 - f];
    return m < 8 || s == 0.0f ? s : -s;
}

inline uint32_t xorshift32(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

class RndGen final : public MpBase {
public:
    RndGen() {
        registerPin(0, &runMode);
        registerPin(1, &seed);
        registerPin(2, &fftSizeIndex);
        registerPin(3, &overlapIndex);
        registerPin(4, &amount);
        registerPin(5, &amountScale);
        registerPin(6, &spectrumOut);
        std::fill(std::begin(frame), std::end(frame), 0.0f);
        std::fill(std::begin(runningSum), std::end(runningSum), 0.0f);
        for (auto& slot : history) std::fill(std::begin(slot), std::end(slot), 0.0f);
        std::fill(std::begin(hopPhasor), std::end(hopPhasor), 0.0f);
        std::fill(std::begin(smoothTaps), std::end(smoothTaps), 0.0f);
        setSleepMode(false);
        setProcessFunction(&RndGen::processSamples);
    }

    void onPinsChanged() override {
        bool scaleDue = false;
        if (runMode.updated) running = runMode.value == 1;
        if (seed.updated) rngState = static_cast<uint32_t>(seed.value);
        if (fftSizeIndex.updated) {
            const int n = fftSizeForIndex(fftSizeIndex.value);
            if (n != 0) {
                log2FftSize = fftSizeIndex.value + 8;
                if (n != fftSize) {
                    fftSize = n;
                    bins = n / 2 + 1;
                    scaleDue = true;
                    tablesDue = true;
                }
            }
        }
        if (overlapIndex.updated) {
            const int o = overlapForIndex(overlapIndex.value);
            if (o != 0 && o != overlap) {
                overlap = o;
                tablesDue = true;
            }
        }
        // A level that is not a number would poison the running sum for good
        // (NaN never leaves it): such values are ignored.
        if (amount.updated && std::isfinite(amount.value)) {
            amountValue = amount.value;
            scaleDue = true;
        }
        if (amountScale.updated) {
            fixedScale = amountScale.value == 1;
            scaleDue = true;
        }
        if (scaleDue) {
            // Size-compensated law: amount * 0.004 at N = 2048, sqrt(2) more for
            // every halving of N, so the noise power per second stays the same.
            const double s = fixedScale ? amountValue * 0.08
                                        : std::pow(2.0, (11 - log2FftSize) * 0.5) * (amountValue * 0.004);
            valueOffset = s * 0.5;
            valueScale = s * 2.3283064365386963e-10;  // s / 2^32
        }
        // The tables wait until both size and overlap are known.
        if (tablesDue && fftSize != 0 && overlap != 0) {
            tablesDue = false;
            hopClock.setHop(fftSize / overlap);
            hopClock.restart();
            historySlot = 0;
            for (int i = 0; i < overlap; ++i) std::fill(history[i], history[i] + 2 * bins, 0.0f);
            std::fill(runningSum, runningSum + 2 * bins, 0.0f);
            prepareTables(bins);
        }
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        // No frames until size and overlap are known; the hop grid runs on
        // while frames are off.
        hopClock.advance(sampleFrames, [&](int32_t s) {
            if (!running) return;
            generateFrame();
            const int32_t size = bins * BYTES_PER_BIN;
            sendFrame(spectrumOut, frame, size, bufferOffset + s);
        });
    }

private:
    // Smoothing taps for bin distances 1..20 and the per-hop turn of each bin
    // for the current overlap.
    void prepareTables(int binCount) {
        // The taps' angles pi·d/o lie on the sixteenth-turn grid (o = 2, 4 or
        // 8), so their sines and cosines are the grid's exact values, not the
        // C runtime's sinf and cosf, whose last bits differ between runtimes
        // (the Windows build would draw other frames than the Linux one); a
        // tap at a whole number of half turns is exactly zero.
        const float r = 1.0f / static_cast<float>(overlap);
        const float step = r * 3.1415927f;
        const int sixteenthsPerStep = MAX_OVERLAP / overlap;
        float theta = step;
        for (int t = 0; t < SMOOTH_TAPS; ++t) {
            const int m = (t + 1) * sixteenthsPerStep;
            const float w = sixteenthTurnSine(m) * r / theta;
            smoothTaps[2 * t] = w * sixteenthTurnSine(m + 4);
            smoothTaps[2 * t + 1] = w * sixteenthTurnSine(m);
            theta += step;
        }
        // Unit phasors on the eighth-turn grid; every k/o turn with o = 2, 4
        // or 8 falls on it. Quarter turns are exact, and the diagonal value
        // rounds below sqrt(1/2), so no phasor has a magnitude above 1.
        constexpr float h = 0.70710677f;
        static const float eighths[8][2] = {{1.0f, 0.0f}, {h, h},   {0.0f, 1.0f},  {-h, h},
                                            {-1.0f, 0.0f}, {-h, -h}, {0.0f, -1.0f}, {h, -h}};
        const int eighthsPerStep = MAX_OVERLAP / overlap;
        for (int k = 0; k < binCount; ++k) {
            const int e = (k % overlap) * eighthsPerStep;
            hopPhasor[2 * k] = eighths[e][0];
            hopPhasor[2 * k + 1] = eighths[e][1];
        }
    }

    void generateFrame() {
        const int b = bins;
        const float r = 1.0f / static_cast<float>(overlap);
        float* old = history[historySlot];

        // Fresh draws, and the running sum turned by one hop without the
        // contribution that is `overlap` frames old.
        for (int k = 0; k < b; ++k) {
            const uint32_t u1 = xorshift32(rngState);
            const uint32_t u2 = xorshift32(u1);
            rngState = u2;
            frame[2 * k] = static_cast<float>(static_cast<double>(u1) * valueScale - valueOffset);
            frame[2 * k + 1] = static_cast<float>(static_cast<double>(u2) * valueScale - valueOffset);

            float* sum = runningSum + 2 * k;
            const float* p = hopPhasor + 2 * k;
            const float re = sum[0] * p[0] - sum[1] * p[1] - old[2 * k];
            const float im = sum[0] * p[1] + sum[1] * p[0] - old[2 * k + 1];
            sum[0] = re;
            sum[1] = im;
        }

        // Smoothing across bins; the raw draws are only read here, so every
        // bin sees undisturbed neighbours. The slot just emptied takes the new
        // contribution.
        for (int k = 0; k < b; ++k) {
            float cr = frame[2 * k] * r;
            float ci = frame[2 * k + 1] * r;
            // Taps reaching past either end add nothing. Per distance the bin
            // above comes first, then the one below.
            const int above = std::min(SMOOTH_TAPS, b - 1 - k);
            const int below = std::min(SMOOTH_TAPS, k);
            const int both = std::min(above, below);
            int t = 0;
            for (; t < both; ++t) {
                addAbove(cr, ci, t, frame + 2 * (k + 1 + t));
                addBelow(cr, ci, t, frame + 2 * (k - 1 - t));
            }
            for (int u = t; u < above; ++u) addAbove(cr, ci, u, frame + 2 * (k + 1 + u));
            for (int u = t; u < below; ++u) addBelow(cr, ci, u, frame + 2 * (k - 1 - u));
            old[2 * k] = cr;
            old[2 * k + 1] = ci;
            runningSum[2 * k] += cr;
            runningSum[2 * k + 1] += ci;
        }

        applyVirtualWindowSummed(runningSum, frame, b);
        historySlot = (historySlot + 1) & (overlap - 1);
    }

    // conj(tap t) * x, the bin t + 1 above.
    void addAbove(float& cr, float& ci, int t, const float* x) const {
        const float wr = smoothTaps[2 * t], wi = smoothTaps[2 * t + 1];
        cr += wr * x[0] + wi * x[1];
        ci += wr * x[1] - wi * x[0];
    }
    // tap t * x, the bin t + 1 below.
    void addBelow(float& cr, float& ci, int t, const float* x) const {
        const float wr = smoothTaps[2 * t], wi = smoothTaps[2 * t + 1];
        cr += wr * x[0] - wi * x[1];
        ci += wr * x[1] + wi * x[0];
    }

    ListInPin runMode;
    IntInPin seed;
    ListInPin fftSizeIndex;
    ListInPin overlapIndex;
    FloatInPin amount;
    ListInPin amountScale;
    BlobOutPin spectrumOut;

    bool running = true;
    bool fixedScale = false;
    bool tablesDue = false;  // size or overlap changed; rebuilt once both are known
    float amountValue = 0.0f;
    int32_t fftSize = 0;
    int32_t overlap = 0;
    int32_t log2FftSize = 0;
    int32_t bins = 0;
    HopClock hopClock;  // frames are due on a grid of N / overlap samples
    int32_t historySlot = 0;  // the slot reused next, 0..overlap-1
    uint32_t rngState = 1;
    double valueScale = 0.0;   // s / 2^32
    double valueOffset = 0.0;  // s / 2
    float frame[FRAME_BUFFER_FLOATS];             // fresh draws, then the output frame
    float runningSum[2 * MAX_FRAME_BINS];         // the last `overlap` contributions
    float history[MAX_OVERLAP][2 * MAX_FRAME_BINS];
    float hopPhasor[2 * MAX_FRAME_BINS];
    float smoothTaps[2 * SMOOTH_TAPS];  // bin distances 1..20
};

}  // namespace

QSM_REGISTER_DSP_MODULE(RndGen, W16("RndGen"));

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/denormal_guard.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/peak_model.h"

// PitchDet: the fundamental frequency of the sound in each frame, sent as an
// audio-rate control (0.1 x the pitch in Hz, or in volts: log2(f/440) + 5)
// with an optional glide, and a flag that says whether the last frame gave a
// pitch.
//
// For each candidate fundamental bin k the powers at k, 2k, 3k and 4k and the
// previous frame's power at k are multiplied (a harmonic product with one
// frame of memory, so the first frame of a sound gives no pitch). The product
// must be clear: fewer than `maxCandidates` bins may reach `clarity` of its
// largest value. Of the four largest products, in order, each candidate is
// snapped to a peak bin, checked for a peak at a half or a third of its
// frequency (so as not to lock onto the second or third harmonic), refined
// between bins by the peak model's offset estimate, and accepted when it lies
// within the semitone window of the previous detection (any position after a
// frame without one). Silence below the level floor gives no pitch.
//
// The glide is an exponential approach of 0.001 per sample. It arrives, and
// takes its target exactly, when it reaches or passes it, when a step no
// longer moves it (the step rounds away or underflows), or when it is less
// than TINY_LEVEL away: so it never sticks short of its target, and never
// outputs or computes with subnormal numbers on its way down to 0.
//
// Real-time contract: powers, peaks and products are fixed arrays inside the
// object; a frame costs a pass over the bins and one over the first quarter
// (five double-precision products per bin); nothing allocates.
namespace {

// Candidates bins are below bins / 4: at most 8193 / 4.
constexpr int32_t MAX_CANDIDATE_BINS = MAX_FRAME_BINS / 4;
constexpr int32_t TOP_CANDIDATES = 4;

class PitchDet final : public MpBase {
public:
    PitchDet() {
        registerPin(0, &spectrumIn);
        registerPin(1, &outputUnit);
        registerPin(2, &tiltWeighting);
        registerPin(3, &floorDb);
        registerPin(4, &clarityPercent);
        registerPin(5, &maxCandidates);
        registerPin(6, &windowSemitones);
        registerPin(7, &holdLast);
        registerPin(8, &glide);
        registerPin(9, &pitchOut);
        registerPin(10, &foundOut);
        std::fill(std::begin(power), std::end(power), 0.0f);
        std::fill(std::begin(prevPower), std::end(prevPower), 0.0f);
        std::fill(std::begin(product), std::end(product), 0.0);
        std::fill(std::begin(isPeak), std::end(isPeak), false);
        setSleepMode(false);
        setProcessFunction(&PitchDet::processSamples);
    }

    void onPinsChanged() override {
        if (outputUnit.updated) volts = outputUnit.value != 0;
        if (tiltWeighting.updated) weighting = tiltWeighting.value;
        if (floorDb.updated) floorLevel = floorDb.value;
        if (holdLast.updated) keepLast = holdLast.value;
        if (clarityPercent.updated) clarity = clarityPercent.value * 0.01f;
        if (maxCandidates.updated) candidateLimit = maxCandidates.value;
        if (windowSemitones.updated) {
            const int32_t n = std::max<int32_t>(1, windowSemitones.value);
            windowUp = std::exp2(static_cast<float>(n) * 0.083333336f);
            windowDown = 1.0f / windowUp;
        }
        if (glide.updated) glideOn = glide.value;

        if (!spectrumIn.updated) return;
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;
        const float position = detectPitch(frame);
        float f = querySampleRate() * position / static_cast<float>(frame.fftSize());
        if (f > 0.0f && volts) f = std::log2(f * 0.0022727272f) + 5.0f;
        bool found = false;
        if (!(keepLast && f == 0.0f)) {
            target = f;
            found = f != 0.0f;
        }
        if (found != foundOut.value) {
            foundOut.value = found;
            foundOut.transmitValue();
        }
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        if (!pitchOut.streaming) pitchOut.announceStreaming(true, bufferOffset);
        float* out = pitchOut.buffer;
        if (!out) return;
        out += bufferOffset;
        if (!glideOn) {
            std::fill(out, out + sampleFrames, target * 0.1f);
            return;
        }
        for (int32_t i = 0; i < sampleFrames; ++i) {
            const float before = current;
            if (target > current) {
                current += (target - current) * 0.001f;
                if (current >= target || current == before) current = target;
            } else if (target < current) {
                current -= (current - target) * 0.001f;
                if (current <= target || current == before) current = target;
            }
            if (std::fabs(target - current) < TINY_LEVEL) current = target;  // a NaN target is never taken
            out[i] = current * 0.1f;
        }
    }

private:
    // The detected position in bins (fractional), 0 when none.
    float detectPitch(const SpectrumFrameView& frame) {
        const int32_t bins = frame.bins();
        const float result = findFundamental(frame, bins);
        std::copy(power, power + bins, prevPower);
        lastPosition = result;
        return result;
    }

    float findFundamental(const SpectrumFrameView& frame, int32_t bins) {
        // Powers, weighted by position when asked, and their peaks.
        float maxP = 0.0f;
        const float step = 1.0f / static_cast<float>(bins - 1);
        float w = 0.0f;
        for (int32_t i = 0; i < bins; ++i) {
            const float re = frame.re(i), im = frame.im(i);
            const float p = re * re + im * im;
            if (p > maxP) maxP = p;
            power[i] = weighting ? p * w : p;
            w += step;
        }
        for (int32_t i = 0; i < bins; ++i) {
            const float below = i > 0 ? power[i - 1] : 0.0f;
            const float above = i + 1 < bins ? power[i + 1] : 0.0f;
            isPeak[i] = power[i] > below && power[i] >= above;
        }
        if (weighting) isPeak[bins - 1] = false;
        if (maxP < std::pow(10.0f, floorLevel * 0.1f)) return 0.0f;

        // Harmonic product over k = 4 .. q - 1, keeping the four largest
        // (a later value must be strictly larger to displace a kept one).
        const int32_t q = bins / 4;
        double topValue[TOP_CANDIDATES] = {0.0, 0.0, 0.0, 0.0};
        int32_t topBin[TOP_CANDIDATES] = {0, 0, 0, 0};
        double largest = 0.0;
        for (int32_t k = 0; k < std::min<int32_t>(4, q); ++k) product[k] = 0.0;
        for (int32_t k = 4; k < q; ++k) {
            const double v = static_cast<double>(power[k]) * power[2 * k] * power[3 * k] * power[4 * k] * prevPower[k];
            product[k] = v;
            if (v > largest) largest = v;
            for (int32_t slot = 0; slot < TOP_CANDIDATES; ++slot) {
                if (v > topValue[slot]) {
                    for (int32_t m = TOP_CANDIDATES - 1; m > slot; --m) {
                        topValue[m] = topValue[m - 1];
                        topBin[m] = topBin[m - 1];
                    }
                    topValue[slot] = v;
                    topBin[slot] = k;
                    break;
                }
            }
        }

        // Clarity: too many bins near the best one means no clear pitch.
        const double threshold = static_cast<double>(clarity) * largest;
        int32_t count = 0;
        for (int32_t k = 0; k < q; ++k)
            if (product[k] >= threshold) ++count;
        if (!(count < candidateLimit)) return 0.0f;

        const float subharmonicFloor = maxP * 0.01f;
        for (int32_t slot = 0; slot < TOP_CANDIDATES; ++slot) {
            const int32_t k = topBin[slot];
            if (k == 0) break;  // slots not filled
            int32_t b;
            if (isPeak[k]) {
                b = k;
            } else if (isPeak[k - 1]) {
                b = k - 1;
            } else if (isPeak[k + 1]) {
                b = k + 1;
            } else {
                continue;
            }
            int32_t halfBin = 0, thirdBin = 0;
            const float halfP = subharmonicPeak(b / 2, subharmonicFloor, halfBin);
            const float thirdP = subharmonicPeak(b / 3, subharmonicFloor, thirdBin);
            int32_t bin = b;
            if (halfP != 0.0f || thirdP != 0.0f) bin = halfP > thirdP ? halfBin : thirdBin;
            const float left = bin > 0 ? power[bin - 1] : 0.0f;
            const float right = bin + 1 < bins ? power[bin + 1] : 0.0f;
            const float pos =
                static_cast<float>(bin) + estimatePeakOffset(std::sqrt(left), std::sqrt(power[bin]), std::sqrt(right));
            if (lastPosition == 0.0f || (lastPosition * windowDown <= pos && pos <= windowUp * lastPosition))
                return pos;
        }
        return 0.0f;
    }

    // The first of bins centre - 1 .. centre + 1 that is a peak above the
    // floor: its power (and bin in `bin`), or 0.
    float subharmonicPeak(int32_t centre, float floorPower, int32_t& bin) const {
        for (int32_t i = centre - 1; i <= centre + 1; ++i) {
            if (isPeak[i] && power[i] > floorPower) {
                bin = i;
                return power[i];
            }
        }
        return 0.0f;
    }

    BlobInPin spectrumIn;
    ListInPin outputUnit;
    BoolInPin tiltWeighting;
    FloatInPin floorDb;
    FloatInPin clarityPercent;
    IntInPin maxCandidates;
    IntInPin windowSemitones;
    BoolInPin holdLast;
    BoolInPin glide;
    AudioOutPin pitchOut;
    BoolOutPin foundOut;

    float power[MAX_FRAME_BINS];      // of the current frame, weighted when asked
    float prevPower[MAX_FRAME_BINS];  // of the previous frame
    double product[MAX_CANDIDATE_BINS];
    bool isPeak[MAX_FRAME_BINS];
    float lastPosition = 0.0f;  // the previous detection in bins; 0 none
    float target = 0.0f;        // the pitch value (Hz or volts)
    float current = 0.0f;       // the glided pitch value
    bool weighting = false;
    bool volts = false;
    bool keepLast = false;
    bool glideOn = false;
    float floorLevel = -60.0f;  // dB
    float clarity = 0.001f;
    float windowUp = 1.1224620f;  // two semitones
    float windowDown = 0.8908987f;
    int32_t candidateLimit = 10;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(PitchDet, W16("PitchDet"));

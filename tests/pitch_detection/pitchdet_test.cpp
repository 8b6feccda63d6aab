// PitchDet through the stand-in host: tones at known pitches in Hz and in
// volts, the one-frame memory of its harmonic product, the subharmonic check,
// silence, noise and the level floor, the hold and the glide of its output,
// which arrives exactly and never goes subnormal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "tests/common/audio_rig.h"
#include "tests/common/block_sizes.h"
#include "tests/common/frame_rig.h"
#include "tests/common/sine_frames.h"

using namespace frame_rig;
using standin::DspInstance;

namespace {

constexpr int kN = 2048;
constexpr double kRate = 44100.0;

// Tones lie over a faint noise floor (-80 dB), as any recorded or analysed
// sound does. Without it the harmonic product of a lone sine would weigh only
// the window's leakage, which is largest next to the tone, not at its
// harmonics.
Bins overNoise(Bins bins, uint32_t seed, float level = 1e-4f) {
    const Bins noise = randomBins(kN, seed);
    for (size_t i = 0; i < bins.size(); ++i) bins[i] += level * noise[i];
    return bins;
}

Bins sine(double hz, double amplitude = 0.5, double phase = 0.3) {
    return overNoise(sine_frames::windowedSine(kN, hz * kN / kRate, amplitude, phase), 77);
}

// A harmonic tone: harmonics `from`..`to` of f0 Hz, amplitude 0.5 / h (the
// first listed harmonic times `firstGain`).
Bins harmonicTone(double f0, int from, int to, double firstGain = 1.0) {
    std::vector<sine_frames::Partial> partials;
    for (int h = from; h <= to; ++h)
        partials.push_back({f0 * h * kN / kRate, (h == from ? firstGain : 1.0) * 0.5 / h, 0.1 * h});
    return overNoise(sine_frames::windowedFrame(kN, partials), 78);
}

struct Reading {
    float pitch;     // the output sample at the end of the block, / 0.1
    bool found;      // the flag's value after the block
    int flagsSent;   // flag values sent in the block
};

// Sends a frame at the start of a block of 512 samples (overlap 4).
Reading frame(DspInstance& det, const Bins& bins, int32_t block = 512) {
    const auto sent = sendFrame(det, "Spectrum In", frameBytes(bins), 0, block);
    Reading r{det.audio("Pitch Out")[block - 1] / 0.1f, false, 0};
    for (const auto& rec : sent)
        if (rec.pinIndex == det.pin("Found")) ++r.flagsSent;
    const auto flags = det.records(standin::HostRecord::Output, "Found");
    r.found = !flags.empty() && flags.back().bytes.at(0) != 0;
    return r;
}

struct ToneCase {
    const char* name;
    Bins (*make)();  // built when the case runs
    double hz;       // the pitch it must report
    double toleranceHz;
};

class PitchDetTones : public ::testing::TestWithParam<ToneCase> {};

// Nothing on the first frame (the product's memory of the previous frame is
// still empty); the pitch from the second frame on, in Hz and in volts
// (log2(f / 440) + 5).
TEST_P(PitchDetTones, ReportsThePitch) {
    const ToneCase& c = GetParam();
    const Bins tone = c.make();
    for (int volts : {0, 1}) {
        SCOPED_TRACE(volts ? "volts" : "Hz");
        DspInstance det(pack(), "PitchDet");
        det.setInt("Unit", volts);
        const Reading first = frame(det, tone);
        EXPECT_FALSE(first.found);
        EXPECT_EQ(first.pitch, 0.0f);
        for (int k = 0; k < 3; ++k) {
            const Reading r = frame(det, tone);
            EXPECT_TRUE(r.found);
            if (volts) {
                EXPECT_NEAR(r.pitch, std::log2(c.hz / 440.0) + 5.0, c.toleranceHz / c.hz * 1.5);
            } else {
                EXPECT_NEAR(r.pitch, c.hz, c.toleranceHz);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tones, PitchDetTones,
    ::testing::Values(ToneCase{"Sine440", [] { return sine(440.0); }, 440.0, 0.1},
                      ToneCase{"Sine1234", [] { return sine(1234.5, 0.1, 0.0); }, 1234.5, 0.1},
                      ToneCase{"Sine3000", [] { return sine(3000.0); }, 3000.0, 0.1},
                      ToneCase{"Harmonic220", [] { return harmonicTone(220.0, 1, 8); }, 220.0, 0.5},
                      ToneCase{"Harmonic150", [] { return harmonicTone(150.0, 1, 10); }, 150.0, 0.5},
                      // A weak fundamental (-15 dB) under strong harmonics: the
                      // best product lies on the second harmonic, and the check
                      // for a peak at half its frequency brings it down.
                      ToneCase{"WeakFundamental200", [] { return harmonicTone(200.0, 1, 8, 0.18); }, 200.0, 0.5},
                      // With the fundamental missing there is no peak at half
                      // the best candidate: the product names the lowest
                      // harmonic present.
                      ToneCase{"MissingFundamental200", [] { return harmonicTone(200.0, 2, 8); }, 400.0, 1.0}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

// Silence, a tone below the level floor and noise give no pitch; a lower
// floor lets the quiet tone through.
TEST(PitchDet, NoPitchInSilenceNoiseOrBelowTheFloor) {
    DspInstance det(pack(), "PitchDet");
    const Bins tone = sine(440.0);
    frame(det, tone);
    ASSERT_TRUE(frame(det, tone).found);
    for (int k = 0; k < 2; ++k) {
        const Reading r = frame(det, zeroBins(kN));
        EXPECT_FALSE(r.found);
        EXPECT_EQ(r.pitch, 0.0f);
    }
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const Reading r = frame(det, randomBins(kN, seed));
        EXPECT_FALSE(r.found) << "noise seed " << seed;
    }
    const Bins quiet = sine_frames::windowedSine(kN, 440.0 * kN / kRate, 5e-4, 0.0);  // power 2.5e-7, clean
    frame(det, quiet);
    EXPECT_FALSE(frame(det, quiet).found);
    det.setFloat("Floor dB", -80.0f);
    const Bins quietOverNoise = overNoise(quiet, 5, 1e-7f);
    frame(det, quietOverNoise);
    EXPECT_NEAR(frame(det, quietOverNoise).pitch, 440.0, 0.2);
}

// The flag is sent only when it changes. With "hold last" a frame without a
// pitch keeps the output and sends found = false once.
TEST(PitchDet, HoldLastKeepsTheOutput) {
    DspInstance det(pack(), "PitchDet");
    det.setBool("Hold Last", true);
    const Bins tone = sine(440.0);
    EXPECT_EQ(frame(det, tone).flagsSent, 0);
    Reading r = frame(det, tone);
    EXPECT_EQ(r.flagsSent, 1);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(frame(det, tone).flagsSent, 0);
    r = frame(det, zeroBins(kN));
    EXPECT_EQ(r.flagsSent, 1);
    EXPECT_FALSE(r.found);
    EXPECT_NEAR(r.pitch, 440.0, 0.2);
    r = frame(det, zeroBins(kN));
    EXPECT_EQ(r.flagsSent, 0);
    EXPECT_NEAR(r.pitch, 440.0, 0.2);
}

// A jump beyond the semitone window from the previous detection is refused:
// no pitch for that frame, which clears the memory of the last position, so
// the next frame takes the new pitch. A tone on 200 Hz followed by one on
// 400 Hz (which the first also holds) is clear at 400 Hz at once, an octave
// up: refused within a window of 2 semitones (and of 1, for 0 and below),
// taken at once within 13.
TEST(PitchDet, SemitoneWindow) {
    const Bins low = harmonicTone(200.0, 1, 8), high = harmonicTone(400.0, 1, 4);
    struct Case {
        int32_t window;
        bool jumpAtOnce;
    };
    for (const Case c : {Case{2, false}, Case{0, false}, Case{-7, false}, Case{13, true}}) {
        SCOPED_TRACE("window " + std::to_string(c.window));
        DspInstance det(pack(), "PitchDet");
        det.setInt("Window Semitones", c.window);
        frame(det, low);
        ASSERT_NEAR(frame(det, low).pitch, 200.0, 0.5);
        const Reading jump = frame(det, high);
        EXPECT_EQ(jump.found, c.jumpAtOnce);
        if (c.jumpAtOnce) {
            EXPECT_NEAR(jump.pitch, 400.0, 0.5);
        }
        const Reading next = frame(det, high);
        EXPECT_TRUE(next.found);
        EXPECT_NEAR(next.pitch, 400.0, 0.5);
    }
}

// The glide approaches the pitch by 0.001 of the distance per sample: after
// n samples 1 - 0.999^n of the way.
TEST(PitchDet, GlideIsAnExponentialApproach) {
    DspInstance det(pack(), "PitchDet");
    det.setBool("Glide", true);
    const Bins tone = sine(440.0);
    frame(det, tone, 64);
    sendFrame(det, "Spectrum In", frameBytes(tone), 0, 1000);
    const float* out = det.audio("Pitch Out");
    for (int n : {1, 10, 500, 1000}) {
        const double want = 44.0 * (1.0 - std::pow(0.999, n));
        EXPECT_NEAR(out[n - 1], want, 2e-3 * want) << "sample " << n;
    }
    EXPECT_NEAR(out[999], 44.0 * 0.6323, 0.01);
    // Without glide the output jumps.
    det.setBool("Glide", false);
    runBlock(det, 16);
    EXPECT_NEAR(det.audio("Pitch Out")[0], 44.0, 0.02);
}

// The glide arrives: rising to a pitch it ends exactly on the value the
// output jumps to without glide, and falling to 0 once the pitch is gone it
// follows 0.999^n down and is exactly 0 by the time the glided pitch (10 x
// the output) would be below 1e-30 (600 dB under full scale), in Hz and in
// volts, with no subnormal sample on the way or after.
TEST(PitchDet, GlideArrivesExactlyAndNeverGoesSubnormal) {
    for (int unit : {0, 1}) {
        SCOPED_TRACE(unit ? "volts" : "Hz");
        DspInstance det(pack(), "PitchDet");
        det.setInt("Unit", unit);
        const Bins tone = sine(440.0);
        frame(det, tone);
        const float jumped = frame(det, tone).pitch * 0.1f;  // the output without glide
        ASSERT_GT(jumped, 0.0f);
        det.setBool("Glide", true);
        const float* out = det.audio("Pitch Out");
        int64_t subnormal = 0;
        const auto count = [&](int32_t n) {
            for (int32_t i = 0; i < n; ++i) subnormal += std::fpclassify(out[i]) == FP_SUBNORMAL;
        };
        for (int b = 0; b < 10; ++b) {
            runBlock(det, 4096);
            count(4096);
        }
        EXPECT_EQ(out[4095], jumped);

        sendFrame(det, "Spectrum In", frameBytes(zeroBins(kN)), 0, 1000);
        count(1000);
        EXPECT_NEAR(out[999], jumped * std::pow(0.999, 1000), 1e-3 * jumped);
        // The pitch 10 x jumped x 0.999^n falls below 1e-30 after this many samples.
        const int64_t by = int64_t(std::ceil(std::log(1e-30 / (10.0 * jumped)) / std::log(0.999)));
        int64_t t = 1000, firstZero = -1;
        while (t < by + 10000) {
            runBlock(det, 4096);
            count(4096);
            for (int32_t i = 0; i < 4096; ++i) {
                const float v = out[i];
                if (firstZero < 0 && v == 0.0f) firstZero = t + i;
                if (firstZero >= 0) {
                    ASSERT_EQ(v, 0.0f) << "sample " << t + i;
                }
            }
            t += 4096;
        }
        EXPECT_GE(firstZero, 0);
        EXPECT_LE(firstZero, by + 100);  // slack for float rounding over some 75 000 steps
        EXPECT_EQ(subnormal, 0);
    }
}

// The host's block sizes do not matter: frames at absolute times (pitches,
// silence, a jump, gliding and jumping, in Hz and in volts) give the same
// output samples, bit for bit, and the same flags at the same samples in
// blocks of random sizes as in blocks of 64.
TEST(PitchDet, RandomBlockSizesGiveTheOutputOfFixedBlocks) {
    const Bins frames[] = {sine(440.0), harmonicTone(220.0, 1, 8), zeroBins(kN), sine(1234.5, 0.1, 0.0),
                           harmonicTone(200.0, 2, 8)};
    struct Run {
        std::vector<float> pitch;
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> flags;
    };
    const auto run = [&](int32_t unit, BlockSizes sizes) {
        AudioRig rig("PitchDet");
        rig.intAt(0, "Unit", unit);
        rig.boolAt(0, "Glide", true);
        rig.boolAt(9000, "Glide", false);
        rig.boolAt(13000, "Glide", true);
        for (int64_t j = 0; j < 40; ++j)
            rig.valueAt(100 + 512 * j + (37 * j) % 200, "Spectrum In", frameBytes(frames[(j / 3) % 5]));
        rig.runTo(22000, sizes);
        Run r{rig.output("Pitch Out"), {}};
        for (const auto& f : rig.records(standin::HostRecord::Output, "Found"))
            r.flags.emplace_back(f.time, f.record.bytes);
        EXPECT_EQ(rig.dsp().guardViolations(), 0);
        return r;
    };
    for (int32_t unit : {0, 1}) {
        const Run fixed = run(unit, BlockSizes::fixed(64));
        ASSERT_GT(fixed.flags.size(), 4u);
        for (uint32_t seed : {51u, 52u}) {
            SCOPED_TRACE("unit " + std::to_string(unit) + ", seed " + std::to_string(seed));
            const Run random = run(unit, BlockSizes::random(seed, 1500));
            ASSERT_EQ(random.pitch.size(), fixed.pitch.size());
            for (size_t t = 0; t < fixed.pitch.size(); ++t)
                ASSERT_EQ(random.pitch[t], fixed.pitch[t]) << "sample " << t;
            EXPECT_EQ(random.flags, fixed.flags);
        }
    }
}

// Non-finite bins and extreme settings: no crash, a finite output.
TEST(PitchDet, NonFiniteBinsKeepTheOutputFinite) {
    DspInstance det(pack(), "PitchDet");
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Bins tone = harmonicTone(220.0, 1, 8);
    std::mt19937 rng(3);
    for (int k = 0; k < 12; ++k) {
        Bins bad = tone;
        for (int j = 0; j < 20; ++j) bad[rng() % bad.size()] = (j % 3 == 0) ? nan : (j % 3 == 1 ? inf : -3e38f);
        det.setFloat("Clarity %", k % 2 ? nan : 0.1f);
        det.setInt("Window Semitones",
                   k % 3 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min());
        det.setBool("Tilt", k % 2 == 0);
        det.setBool("Glide", k % 4 == 0);
        frame(det, bad);
        const float* out = det.audio("Pitch Out");
        for (int i = 0; i < 512; ++i) ASSERT_TRUE(std::isfinite(out[i])) << "frame " << k;
    }
    EXPECT_EQ(det.guardViolations(), 0);
}

}  // namespace

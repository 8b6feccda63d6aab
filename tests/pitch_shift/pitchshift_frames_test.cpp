// PitchShift frame by frame through the stand-in host: whole lobes moved by
// the top's truncated move, the clamp of the pitch input, the stored phases
// and their resets, and malformed input (wrong sizes, NaN bins, NaN and huge
// pitch values, lobes moved past either end).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "tests/common/frame_rig.h"

namespace {

using namespace frame_rig;
enum Pin : int32_t { SpectrumIn = 0, PitchIn = 1, Algorithm = 2, SpectrumOut = 3 };

struct Shifter {
    standin::DspInstance dsp{pack(), "PitchShift"};
    Shifter(int algorithm, float pitchSample) {
        dsp.setInt(Algorithm, algorithm);
        setPitch(pitchSample);
        settle(dsp);
    }
    void setPitch(float v) {
        float* a = dsp.audio(PitchIn);
        for (int i = 0; i < dsp.maxBlockSize(); ++i) a[i] = v;
    }
    Bins frame(const Bins& in, int32_t gap = 64) { return frameThrough(dsp, SpectrumIn, in, gap); }
};

// A lobe over bins 98..103 with its top on 100.
Bins lobeFrame(int n) {
    Bins b = zeroBins(n);
    const float mags[] = {0.2f, 0.6f, 1.0f, 0.7f, 0.3f, 0.1f};
    for (int i = 0; i < 6; ++i) {
        b[size_t(2 * (98 + i))] = mags[i] * 0.8f;
        b[size_t(2 * (98 + i) + 1)] = mags[i] * -0.6f;
    }
    return b;
}

TEST(PitchShiftFrames, WholeLobesMoveByTheTopsTruncatedMove) {
    struct Case {
        float pitch;  // sample value
        int shift;    // bins
    };
    // 0.1 = one octave up, 0.3 clamps to two octaves (ratio 4), -0.1 one down.
    for (const Case c : {Case{0.1f, 100}, Case{0.3f, 300}, Case{-0.1f, -50}, Case{0.0f, 0}}) {
        SCOPED_TRACE(c.pitch);
        Shifter s(0, c.pitch);
        const Bins in = lobeFrame(1024);
        const Bins out = s.frame(in);  // first frame: no stored phase, no turn
        for (int k = 0; k < 513; ++k) {
            const int src = k - c.shift;
            const std::complex<float> want = src >= 98 && src <= 103 ? binAt(in, src) : 0.0f;
            ASSERT_EQ(binAt(out, k), want) << "bin " << k;
        }
    }
}

TEST(PitchShiftFrames, RatioOneReturnsTheLobesInBothAlgorithms) {
    Bins in = randomBins(1024, 31);
    for (int k = 200; k < 210; ++k) in[size_t(2 * k)] = in[size_t(2 * k + 1)] = 0.0f;
    for (int algorithm : {0, 1}) {
        Shifter s(algorithm, 0.0f);
        for (int f = 0; f < 3; ++f) {
            const Bins out = s.frame(in, 256);
            for (size_t i = 0; i < in.size(); ++i) {
                // A random frame has few bins outside any lobe (flat
                // stretches); all others come back as they were.
                if (out[i] != in[i]) { ASSERT_EQ(out[i], 0.0f) << "float " << i; }
            }
            for (int k = 200; k < 210; ++k) EXPECT_EQ(binAt(out, k), 0.0f);
        }
    }
}

// The fractional algorithm moves the lobe by (top + d)(ratio - 1) bins: one
// octave up from an exact top on bin 100 is a move of 100 whole bins.
TEST(PitchShiftFrames, FractionalMoveOfAnExactTop) {
    Shifter s(1, 0.1f);
    Bins in = zeroBins(1024);
    in[2 * 99] = 0.5f;  // symmetric lobe: d = 0
    in[2 * 100] = 1.0f;
    in[2 * 101] = 0.5f;
    const Bins out = s.frame(in);
    for (int k = 0; k < 513; ++k) {
        const float want = k == 199 || k == 201 ? 0.5f : k == 200 ? 1.0f : 0.0f;
        ASSERT_NEAR(out[size_t(2 * k)], want, 1e-5f) << k;
        ASSERT_NEAR(out[size_t(2 * k + 1)], 0.0f, 1e-5f) << k;
    }
}

// Frames N/4 apart, whole-bin moves one octave up. The first frame stores
// the whole move, the second (overlap now known) turns it into a quarter of
// it per hop, and each frame is turned by what the frame before stored. A
// move of 100 bins is 25 whole turns per hop: never turned. A move of 101
// bins (top 101 to 202) is 25.25 turns: a quarter turn more per frame, until
// the phase wraps to exactly 0, which reads as "no phase" and restarts.
TEST(PitchShiftFrames, CarriedPhaseAndItsResets) {
    const Bins in = lobeFrame(1024);
    Shifter s(0, 0.1f);
    for (int f = 0; f < 5; ++f) {
        const Bins out = s.frame(in, 256);
        ASSERT_LT(std::abs(binAt(out, 200) - binAt(in, 100)), 1e-6f) << "frame " << f;
    }
    Bins shifted = zeroBins(1024);
    for (size_t k = 0; k + 2 < shifted.size(); ++k) shifted[k + 2] = in[k];
    Shifter t(0, 0.1f);
    const std::complex<float> top2 = binAt(shifted, 101);
    const int quarters[] = {0, 1, 2, 3, 0, 1};
    for (int f = 0; f < 6; ++f) {
        const Bins out = t.frame(shifted, 256);
        const std::complex<float> want = top2 * std::polar(1.0f, float(M_PI / 2) * quarters[f]);
        ASSERT_LT(std::abs(binAt(out, 202) - want), 1e-4f) << "frame " << f;
    }
    // Another size: no turn; back to the old size: no turn either.
    t.frame(lobeFrame(512), 128);
    EXPECT_LT(std::abs(binAt(t.frame(shifted, 256), 202) - top2), 1e-6f);
    t.frame(shifted, 256);
    // 1024 / 300 = 3: no overlap, the phases are forgotten.
    t.frame(shifted, 300);
    EXPECT_LT(std::abs(binAt(t.frame(shifted, 256), 202) - top2), 1e-6f);
}

TEST(PitchShiftFrames, MalformedInputIsIgnoredOrSafe) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One lobe rising from bin 1 to the top bin: moved down to a quarter or up
    // four times it reaches past both ends.
    Bins ramp = zeroBins(16384);
    for (int k = 1; k < 8193; ++k) ramp[size_t(2 * k)] = float(k);
    Bins low = zeroBins(256);
    for (int k = 1; k < 20; ++k) low[size_t(2 * k + 1)] = float(20 - k);
    for (int algorithm : {0, 1, 7}) {
        for (float pitch : {nan, inf, -inf, 1e30f, -1e30f, 0.2f, -0.2f}) {
            SCOPED_TRACE(std::to_string(algorithm) + " " + std::to_string(pitch));
            Shifter s(algorithm, pitch);
            for (size_t bad : {size_t(0), size_t(7), size_t(1024), size_t(1031), size_t(65552)})
                EXPECT_TRUE(sendFrame(s.dsp, SpectrumIn, randomBytes(bad, 9)).empty()) << bad;
            Bins in = randomBins(256, 7);
            in[10] = nan;
            in[31] = inf;
            const auto sent = sendFrame(s.dsp, SpectrumIn, frameBytes(in, 7));
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].bytes.size(), in.size() * 4 + 7);
            for (size_t i = in.size() * 4; i < sent[0].bytes.size(); ++i) EXPECT_EQ(sent[0].bytes[i], 0);
            s.frame(ramp, 4096);
            s.frame(ramp, 4096);
            s.frame(low, 64);
            s.frame(low, 64);
            s.frame(zeroBins(1024));
            EXPECT_EQ(s.dsp.guardViolations(), 0);
        }
    }
}

}  // namespace

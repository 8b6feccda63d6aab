// FrameAvg's running average (weight starting at 1, restarts) and FrameLev's
// four level scales on its held audio output.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "tests/common/block_sizes.h"
#include "tests/common/frame_rig.h"

using namespace frame_rig;
using standin::DspInstance;

namespace {

// ---- FrameAvg --------------------------------------------------------------

// The expected average of frames: their sum divided by count + 1 (the
// average starts as if one zero frame had been averaged in).
Bins sumOver(const std::vector<Bins>& frames, double divisor) {
    Bins out(frames[0].size(), 0.0f);
    for (size_t i = 0; i < out.size(); ++i) {
        double s = 0;
        for (auto& f : frames) s += f[i];
        out[i] = static_cast<float>(s / divisor);
    }
    return out;
}

void expectBinsNear(const Bins& got, const Bins& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], tol) << "float " << i;
}

TEST(FrameAvg, AveragesAllFramesAsIfAZeroFrameCameFirst) {
    DspInstance avg(pack(), "FrameAvg");
    settle(avg);
    std::vector<Bins> frames;
    for (int f = 0; f < 5; ++f) {
        frames.push_back(randomBins(1024, 100 + static_cast<uint32_t>(f)));
        const auto sent = sendFrame(avg, "Spectrum In", frameBytes(frames.back()), 6 * f);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].pinIndex, avg.pin("Spectrum Out"));
        EXPECT_EQ(sent[0].blockPosition, 6 * f);
        expectBinsNear(binsOf(sent[0].bytes), sumOver(frames, static_cast<double>(frames.size() + 1)), 2e-6);
    }
}

TEST(FrameAvg, ATrueResetOrANewSizeRestartsWithThatVeryFrame) {
    DspInstance avg(pack(), "FrameAvg");
    settle(avg);
    const Bins a = randomBins(1024, 1), b = randomBins(1024, 2);
    sendFrame(avg, "Spectrum In", frameBytes(a));
    sendFrame(avg, "Spectrum In", frameBytes(b));

    // A reset with false changes nothing: the third frame makes (a + b + c)/4.
    const Bins c = randomBins(1024, 3);
    avg.setBool("Reset Average", false);
    auto sent = sendFrame(avg, "Spectrum In", frameBytes(c));
    ASSERT_EQ(sent.size(), 1u);
    expectBinsNear(binsOf(sent[0].bytes), sumOver({a, b, c}, 4), 2e-6);

    // A true reset in the same event as a frame x: x/2.
    avg.setBool("Reset Average", true, 9);
    sent = sendFrame(avg, "Spectrum In", frameBytes(a), 9);
    ASSERT_EQ(sent.size(), 1u);
    expectBinsNear(binsOf(sent[0].bytes), sumOver({a}, 2), 1e-7);

    // A frame of 2048 points after 1024-point frames: x/2, then (x + y)/3.
    const Bins x = randomBins(2048, 4), y = randomBins(2048, 5);
    sent = sendFrame(avg, "Spectrum In", frameBytes(x));
    ASSERT_EQ(sent.size(), 1u);
    expectBinsNear(binsOf(sent[0].bytes), sumOver({x}, 2), 1e-7);
    sent = sendFrame(avg, "Spectrum In", frameBytes(y));
    ASSERT_EQ(sent.size(), 1u);
    expectBinsNear(binsOf(sent[0].bytes), sumOver({x, y}, 3), 2e-6);

    // Back to 1024 points: no bin of the larger average leaks in.
    sent = sendFrame(avg, "Spectrum In", frameBytes(b));
    ASSERT_EQ(sent.size(), 1u);
    expectBinsNear(binsOf(sent[0].bytes), sumOver({b}, 2), 1e-7);
}

// ---- FrameLev --------------------------------------------------------------

struct LevelCase {
    int scale;
    float peakRe, peakIm;
    double level;
};

class FrameLev : public ::testing::TestWithParam<LevelCase> {};

TEST_P(FrameLev, HoldsTheStrongestBinsLevelInTheChosenScale) {
    const LevelCase c = GetParam();
    DspInstance lev(pack(), "FrameLev");
    lev.setInt("Level Scale", c.scale);
    settle(lev);
    // Weaker bins all round, the strongest at bin 50.
    Bins in = randomBins(512, 8);
    for (float& v : in) v *= 0.1f * (std::fabs(c.peakRe) + std::fabs(c.peakIm));
    in[100] = c.peakRe;
    in[101] = c.peakIm;
    lev.setValue("Spectrum In", frameBytes(in), 20);
    runBlock(lev, 64);
    const float* out = lev.audio("Level Out");
    const float before = out[19];
    for (int i = 20; i < 64; ++i) ASSERT_NEAR(out[i], c.level, 1e-5 * std::fabs(c.level) + 1e-6) << "sample " << i;
    EXPECT_NE(before, out[20]) << "the level changes at the frame's own position";
    // Held across later blocks.
    runBlock(lev, 32);
    for (int i = 0; i < 32; ++i) ASSERT_NEAR(out[i], c.level, 1e-5 * std::fabs(c.level) + 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Scales, FrameLev,
                         ::testing::Values(LevelCase{0, 3.0f, 4.0f, 5.0},
                                           LevelCase{3, 3.0f, 4.0f, 25.0}, LevelCase{-4, 3.0f, 4.0f, 25.0},
                                           LevelCase{2, 3.0f, 4.0f, std::log10(25.0)},
                                           // fader position: 1 + log10(x) * 2/7; magnitudes from 2 on read the top
                                           LevelCase{1, 0.6f, 0.8f, 1.0},
                                           LevelCase{1, 0.1f, 0.0f, 1.0 - 2.0 / 7.0},
                                           LevelCase{1, 0.0f, 3.0f, 1.0 + std::log10(2.0) * 2.0 / 7.0}));

// Frames at absolute times in blocks of random sizes: the level steps at each
// frame's own sample, whatever block it falls in, and holds in between.
TEST(FrameLev, StepsAtEachFramesSampleInBlocksOfRandomSizes) {
    DspInstance lev(pack(), "FrameLev");
    lev.setInt("Level Scale", 0);  // the magnitude itself
    std::vector<int64_t> times;
    for (int64_t j = 0; j < 12; ++j) times.push_back(100 + 377 * j);
    auto magnitudeOf = [](size_t j) { return 0.5f * static_cast<float>(j + 1); };
    BlockSizes sizes = BlockSizes::random(29, 300);
    std::vector<float> y;
    size_t next = 0;
    while (static_cast<int64_t>(y.size()) < times.back() + 500) {
        const int64_t now = static_cast<int64_t>(y.size());
        const int32_t block = sizes.next();
        for (; next < times.size() && times[next] < now + block; ++next) {
            Bins in = zeroBins(256);
            in[2 * 50] = magnitudeOf(next);
            lev.setValue("Spectrum In", frameBytes(in), static_cast<int32_t>(times[next] - now));
        }
        lev.run(block);
        const float* out = lev.audio("Level Out");
        y.insert(y.end(), out, out + block);
    }
    size_t latest = 0;
    for (int64_t t = times[0]; t < static_cast<int64_t>(y.size()); ++t) {
        while (latest + 1 < times.size() && times[latest + 1] <= t) ++latest;
        ASSERT_FLOAT_EQ(y[size_t(t)], magnitudeOf(latest)) << "sample " << t;
    }
    EXPECT_EQ(lev.guardViolations(), 0);
}

TEST(FrameLev, NeverWritesANonFiniteLevel) {
    struct Case {
        const char* what;
        int scale;
        float re, im;
        double level;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"silence on the log scale", 2, 0.0f, 0.0f, std::log10(static_cast<double>(FLT_MIN))},
        // Only silence is raised: a faint bin whose power is below FLT_MIN keeps its own logarithm.
        {"a subnormal power on the log scale", 2, 1e-20f, 0.0f, std::log10(1e-20 * 1e-20)},
        {"an infinite bin as magnitude", 0, inf, 0.0f, std::sqrt(static_cast<double>(FLT_MAX))},
        {"an infinite bin as power", 3, 0.0f, -inf, FLT_MAX},
        {"an overflowing power on the log scale", 2, 3e20f, 3e20f, std::log10(static_cast<double>(FLT_MAX))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DspInstance lev(pack(), "FrameLev");
        lev.setInt("Level Scale", c.scale);
        Bins in = zeroBins(256);
        in[10] = c.re;
        in[11] = c.im;
        lev.setValue("Spectrum In", frameBytes(in));
        runBlock(lev, 16);
        const float v = lev.audio("Level Out")[15];
        ASSERT_TRUE(std::isfinite(v));
        EXPECT_NEAR(v, c.level, 1e-5 * std::fabs(c.level));
    }
    // NaN bins never count as the strongest.
    DspInstance lev(pack(), "FrameLev");
    Bins in = zeroBins(256);
    in[10] = std::nanf("");
    in[21] = 0.25f;
    lev.setValue("Spectrum In", frameBytes(in));
    runBlock(lev, 16);
    EXPECT_FLOAT_EQ(lev.audio("Level Out")[15], 0.25f);
}

// Invalid frames leave the held level; random bytes of valid sizes on every
// scale (in range or not) always give a finite level.
TEST(FrameLevBadInput, IgnoresInvalidFramesAndKeepsItsLevel) {
    DspInstance lev(pack(), "FrameLev");
    settle(lev);
    Bins in = zeroBins(256);
    in[6] = 0.5f;
    lev.setValue("Spectrum In", frameBytes(in));
    runBlock(lev, 8);
    uint32_t seed = 7;
    for (int32_t size : {0, 1, 8, 1024, 1031, 1040, 65552, 65560, 70000}) {
        lev.setValue("Spectrum In", randomBytes(static_cast<size_t>(size), seed++), 2);
        runBlock(lev, 8);
        ASSERT_FLOAT_EQ(lev.audio("Level Out")[7], 0.5f) << "size " << size;
    }
    // Valid sizes with random bytes, on every scale: always a finite level.
    for (int scale : {0, 1, 2, 3, 12345, std::numeric_limits<int32_t>::min()}) {
        lev.setInt("Level Scale", scale);
        for (int32_t size : {1032, 1033, 65544, 65551}) {
            lev.setValue("Spectrum In", randomBytes(static_cast<size_t>(size), seed++));
            runBlock(lev, 8);
            for (int i = 0; i < 8; ++i) ASSERT_TRUE(std::isfinite(lev.audio("Level Out")[i])) << "scale " << scale;
        }
    }
    EXPECT_EQ(lev.guardViolations(), 0);
}

// Non-finite bins poison the average only until a reset.
TEST(FrameAvgBadInput, NonFiniteBinsLastUntilAReset) {
    const Bins frame = randomBins(256, 77);
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    DspInstance avg(pack(), "FrameAvg");
    settle(avg);
    Bins bad = frame;
    bad[0] = kNaN;
    bad[1] = kInf;
    sendFrame(avg, "Spectrum In", frameBytes(bad));
    avg.setBool("Reset Average", true);
    const auto sent = sendFrame(avg, "Spectrum In", frameBytes(frame));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(binsOf(sent[0].bytes)[0], frame[0] * 0.5f);
    EXPECT_FLOAT_EQ(binsOf(sent[0].bytes)[1], frame[1] * 0.5f);
}

}  // namespace

// EnvGen through the stand-in host: frames on the hop grid, the envelope's
// levels against the curve, and the grid's behaviour while stopped.
#include <gtest/gtest.h>

#include <cmath>

#include "curve_rig.h"

using namespace curves;
using standin::DspInstance;

namespace {

// EnvGen running at N = 1024 with overlap 4 (hop 256) and the given curve.
void start(DspInstance& gen, const std::string& curve, int32_t mode = 0) {
    gen.setInt("Run", 1);
    gen.setInt("FFT Size", 2);
    gen.setInt("Overlap", 1);
    gen.setInt("Interpolation", mode);
    gen.setText("Curve", text16(curve));
}

TEST(CurveModEnvGen, SendsAFrameEveryHop) {
    DspInstance gen(pack(), "EnvGen");
    start(gen, "(-5,5)(5,5)");
    const auto sent = runBlock(gen, 1000);
    ASSERT_EQ(sent.size(), 4u);
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].pinIndex, gen.pin("Spectrum Out"));
        EXPECT_EQ(sent[i].blockPosition, static_cast<int32_t>(256 * i));
        ASSERT_EQ(sent[i].bytes.size(), 4104u);  // 513 bins
    }
    const Bins frame = binsOf(sent[0].bytes);
    for (int k = 0; k < 513; ++k) {
        EXPECT_NEAR(frame[2 * k], 1.0f, 1e-5) << "bin " << k;
        EXPECT_EQ(frame[2 * k + 1], 0.0f);
    }
    // The grid runs on across blocks: 1000 + 24 = 1024 is the next boundary.
    const auto next = runBlock(gen, 100);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].blockPosition, 24);
}

TEST(CurveModEnvGen, LevelsFollowTheCurveOnTheOctaveAxis) {
    DspInstance gen(pack(), "EnvGen");
    const std::vector<TextPoint> points = {{-5, -5}, {-1, 3}, {2, 0}, {5, 5}};
    start(gen, curveText(points));
    const auto sent = runBlock(gen, 16);
    ASSERT_EQ(sent.size(), 1u);
    const Bins frame = binsOf(sent[0].bytes);
    ASSERT_EQ(frame.size(), 2u * 513);
    for (int k = 0; k < 513; ++k) {
        // Position p on the axis is text x = 10p - 5; the curve's y is a
        // display position (y + 5) / 10.
        const double p = axisPosition(k / 512.0, 8);
        const double level = positionLevel((linearCurveAt(points, 10.0 * p - 5.0) + 5.0) / 10.0);
        EXPECT_NEAR(frame[2 * k], level, 1e-4 * level + 1e-6) << "bin " << k;
    }
    // The rising line "(-5,-5)(5,5)": bin 512 full scale, one octave down
    // position 0.875, bin 0 silence.
    gen.setText("Curve", text16("(-5,-5)(5,5)"));
    const Bins line = binsOf(runBlock(gen, 256).at(0).bytes);
    EXPECT_NEAR(line[2 * 512], 1.0, 1e-5);
    EXPECT_NEAR(line[2 * 256], std::pow(10.0, -0.4375), 1e-4);
    EXPECT_EQ(line[0], 0.0f);
}

TEST(CurveModEnvGen, SingleBinsMode) {
    DspInstance gen(pack(), "EnvGen");
    start(gen, "(-5,-5)(0,5)(5,-5)", 3);
    const Bins frame = binsOf(runBlock(gen, 16).at(0).bytes);
    for (int k = 0; k < 513; ++k) {
        if (k == 32) {
            EXPECT_NEAR(frame[2 * k], 1.0, 1e-5);  // position 0.5 with 8 octaves: N/32
        } else {
            EXPECT_EQ(frame[2 * k], 0.0f) << "bin " << k;
        }
    }
}

TEST(CurveModEnvGen, StoppedKeepsTheGridAndABadTextKeepsTheEnvelope) {
    DspInstance gen(pack(), "EnvGen");
    start(gen, "(-5,0)(5,0)");
    ASSERT_EQ(runBlock(gen, 300).size(), 2u);  // at 0 and 256
    gen.setInt("Run", 0);
    EXPECT_TRUE(runBlock(gen, 500).empty());  // boundaries at 512, 768 pass silently
    gen.setInt("Run", 1);
    gen.setText("Curve", text16("(-5,5)(5,5) "));  // trailing space: no new envelope
    const auto sent = runBlock(gen, 300);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].blockPosition, 224);  // 800 + 224 = 1024
    EXPECT_NEAR(binsOf(sent[0].bytes)[2 * 100], std::pow(10.0, -1.75), 1e-5);
    // Nor does a change of mode or octaves rebuild while there is no curve.
    gen.setInt("Interpolation", 2);
    gen.setInt("Octaves", 3);
    EXPECT_NEAR(binsOf(runBlock(gen, 256).at(0).bytes)[2 * 100], std::pow(10.0, -1.75), 1e-5);
}

TEST(CurveModEnvGen, SizeChangeRestartsTheGridAndRebuilds) {
    DspInstance gen(pack(), "EnvGen");
    start(gen, "(-5,-5)(5,5)");
    runBlock(gen, 100);
    gen.setInt("FFT Size", 0, 10);  // N = 256, hop 64, from sample 10
    const auto sent = runBlock(gen, 200);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].blockPosition, 10);
    EXPECT_EQ(sent[1].blockPosition, 74);
    ASSERT_EQ(sent[0].bytes.size(), 129u * 8);
    EXPECT_NEAR(binsOf(sent[0].bytes)[2 * 128], 1.0, 1e-5);
    // Sizes and overlaps outside the lists are ignored.
    gen.setInt("FFT Size", 7);
    gen.setInt("Overlap", 3);
    const auto kept = runBlock(gen, 128);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].bytes.size(), 129u * 8);
}

// Octave counts above 127 act as 127: the envelope stays finite, bin 0
// included, and is the same as at 127.
TEST(CurveModEnvGen, OctaveCountsAreCappedAt127) {
    DspInstance gen(pack(), "EnvGen");
    start(gen, "(-5,-5)(-4,5)(5,0)", 2);
    gen.setInt("Octaves", 127);
    const Bins capped = binsOf(runBlock(gen, 16).at(0).bytes);
    for (float v : capped) ASSERT_TRUE(std::isfinite(v));
    for (int32_t octaves : {128, 1000, 2147483647}) {
        gen.setInt("Octaves", 8);
        EXPECT_NE(binsOf(runBlock(gen, 256).at(0).bytes), capped);
        gen.setInt("Octaves", octaves);
        EXPECT_EQ(binsOf(runBlock(gen, 256).at(0).bytes), capped) << octaves;
    }
}

}  // namespace

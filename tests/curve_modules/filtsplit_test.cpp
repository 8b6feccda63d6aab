// FiltSplit through the stand-in host: the masked part and its complement.
#include <gtest/gtest.h>

#include <cmath>

#include "curve_rig.h"

using namespace curves;
using standin::DspInstance;

namespace {

// The two output frames of one block; a pin that sent nothing leaves its frame empty, and `sent`
// counts every record the block produced.
struct Split {
    Bins masked;
    Bins complement;
    size_t sent = 0;
};

// Feeds one frame with `extra` bytes after its floats, runs a single block and keeps the first
// record on each output pin.
Split split(DspInstance& fs, const Bins& in, int extra = 0) {
    fs.setValue("Spectrum In", frameBytes(in, extra));
    const auto sent = runBlock(fs);
    Split s;
    s.sent = sent.size();
    const auto m = onPin(sent, fs.pin("Masked Out"));
    const auto c = onPin(sent, fs.pin("Complement Out"));
    if (!m.empty()) s.masked = binsOf(m[0].bytes);
    if (!c.empty()) s.complement = binsOf(c[0].bytes);
    // The order can only be checked when both pins sent: the block's first record must be the
    // masked one.
    if (!m.empty() && !c.empty()) {
        EXPECT_EQ(sent[0].pinIndex, fs.pin("Masked Out"));  // masked part first
    }
    return s;
}

TEST(CurveModFiltSplit, MaskAndComplementAddUpToTheInput) {
    DspInstance fs(pack(), "FiltSplit");
    fs.setBool("Split", true);
    fs.setInt("Interpolation", 3);
    fs.setText("Curve", text16("(-5,-5)(0,0)(5,-5)"));  // one bin at unity, position 0.5: N/32
    const Bins in = randomBins(1024, 12);
    const Split s = split(fs, in);
    ASSERT_EQ(s.masked.size(), in.size());
    ASSERT_EQ(s.complement.size(), in.size());
    for (int k = 0; k < 513; ++k) {
        for (int part = 0; part < 2; ++part) {
            const size_t i = static_cast<size_t>(2 * k + part);
            EXPECT_EQ(s.masked[i], k == 32 ? in[i] : 0.0f) << "bin " << k;
            // The sum is compared exactly, so wherever the mask is 0 the complement must hold the
            // input unchanged.
            EXPECT_EQ(s.masked[i] + s.complement[i], in[i]) << "bin " << k;
        }
    }
}

TEST(CurveModFiltSplit, FlatCurves) {
    DspInstance fs(pack(), "FiltSplit");
    fs.setBool("Split", true);
    const Bins in = randomBins(512, 3);
    // Before any curve: position 0 everywhere, all in the complement.
    Split s = split(fs, in);
    EXPECT_EQ(s.complement, in);
    for (float v : s.masked) EXPECT_EQ(v, 0.0f);

    struct Case {
        const char* curve;
        double maskGain;
        double complementGain;
    };
    // Each y gives position y*0.2+1. So y=2.5 gives 1.5: mask 10^1.75, and no complement above 1.
    // y=-2.5 gives 0.5: both parts 10^-1.75, since the complement reads 1-0.5. y=-5 gives position
    // 0: mask 0, complement 1.
    const Case cases[] = {
        {"(-5,0)(5,0)", 1.0, 0.0},
        {"(-5,-5)(5,-5)", 0.0, 1.0},
        {"(-5,2.5)(5,2.5)", std::pow(10.0, 1.75), 0.0},
        {"(-5,-2.5)(5,-2.5)", std::pow(10.0, -1.75), std::pow(10.0, -1.75)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.curve);
        fs.setText("Curve", text16(c.curve));
        s = split(fs, in);
        ASSERT_EQ(s.masked.size(), in.size());
        ASSERT_EQ(s.complement.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) {
            // The tolerance scales with the gain, leaving only 1e-7 where a gain is 0.
            EXPECT_NEAR(s.masked[i], in[i] * c.maskGain, 2e-5 * c.maskGain + 1e-7);
            EXPECT_NEAR(s.complement[i], in[i] * c.complementGain, 2e-5 * c.complementGain + 1e-7);
        }
    }
}

TEST(CurveModFiltSplit, ComplementOnlyWhenEnabledAndTrailingBytesAreZero) {
    DspInstance fs(pack(), "FiltSplit");
    fs.setText("Curve", text16("(-5,0)(5,0)"));
    const Bins in = randomBins(256, 6);
    // Split is never set here, so only the masked pin sends, and the five extra bytes come back
    // counted in the size and zeroed.
    fs.setValue("Spectrum In", frameBytes(in, 5));
    const auto sent = runBlock(fs);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pinIndex, fs.pin("Masked Out"));
    ASSERT_EQ(sent[0].bytes.size(), in.size() * 4 + 5);
    for (size_t i = in.size() * 4; i < sent[0].bytes.size(); ++i) EXPECT_EQ(sent[0].bytes[i], 0);
}

TEST(CurveModFiltSplit, GainFollowsTheCurveOnTheOctaveAxis) {
    DspInstance fs(pack(), "FiltSplit");
    fs.setBool("Split", true);
    const std::vector<TextPoint> points = {{-5, -4}, {-2, 1}, {3, -1.5}, {5, 0}};
    fs.setText("Curve", text16(curveText(points)));
    fs.setInt("Octaves", 9);
    // Unit real parts with zero imaginary parts make each output's real part equal to its gain;
    // 1025 bins is N = 2048.
    Bins ones(2 * 1025);
    for (size_t i = 0; i < ones.size(); i += 2) ones[i] = 1.0f;
    const Split s = split(fs, ones);
    for (int k = 0; k < 1025; ++k) {
        // Example: bin 512 sits at 1 - 1/9 ≈ 0.889, text x ≈ 3.89, curve y ≈ -0.83 and position ≈
        // 0.83. The mask is then 10^-0.58 ≈ 0.26, and the complement, positionLevel(0.17), is
        // about 0.0012.
        const double position = linearCurveAt(points, 10.0 * axisPosition(k / 1024.0, 9) - 5.0) * 0.2 + 1.0;
        const double mask = positionLevel(position);
        const double complement = position <= 1.0 ? positionLevel(1.0 - position) : 0.0;
        EXPECT_NEAR(s.masked[2 * k], mask, 1e-4 * mask + 1e-6) << "bin " << k;
        EXPECT_NEAR(s.complement[2 * k], complement, 1e-4 * complement + 1e-6) << "bin " << k;
    }
}

}  // namespace

// Comp through the stand-in host: frames of known peak level scaled onto the
// transfer curve, and the two meters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "curve_rig.h"

using namespace curves;
using standin::DspInstance;

namespace {

// A random frame of N = 1024 whose largest bin magnitude is exactly `peak`
// (at bin 77).
Bins framePeakedAt(double peak, uint32_t seed) {
    Bins bins = randomBins(1024, seed);
    for (float& v : bins) v *= static_cast<float>(0.5 * peak);  // every magnitude below peak
    bins[2 * 77] = static_cast<float>(peak * 0.6);
    bins[2 * 77 + 1] = static_cast<float>(peak * 0.8);
    return bins;
}

double peakOf(const Bins& bins) {
    double p = 0.0;
    for (size_t k = 0; k < bins.size() / 2; ++k) p = std::max(p, static_cast<double>(std::hypot(bins[2 * k], bins[2 * k + 1])));
    return p;
}

struct Sent {
    Bins frame;
    std::vector<standin::HostRecord> all;
};

Sent compress(DspInstance& comp, const Bins& in) {
    comp.setValue("Spectrum In", frameBytes(in));
    Sent s;
    s.all = runBlock(comp);
    const auto frames = onPin(s.all, comp.pin("Spectrum Out"));
    EXPECT_EQ(frames.size(), 1u);
    if (!frames.empty()) s.frame = binsOf(frames[0].bytes);
    return s;
}

TEST(CurveModComp, LinearScaleHalvesUnderTheHalfCurve) {
    DspInstance comp(pack(), "Comp");
    comp.setText("Curve", text16("(-5,-5)(5,0)"));  // output = input / 2
    for (double peak : {0.9, 0.5, 0.1, 0.01}) {
        SCOPED_TRACE(peak);
        const Bins in = framePeakedAt(peak, 5);
        const Sent s = compress(comp, in);
        ASSERT_EQ(s.frame.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(s.frame[i], 0.5 * in[i], 1e-6 + 1e-5 * std::abs(in[i]));
        EXPECT_NEAR(onPin(s.all, comp.pin("Input Level")).at(0).asFloat(), 10.0 * peak, 1e-5);
        EXPECT_NEAR(onPin(s.all, comp.pin("Output Level")).at(0).asFloat(), 5.0 * peak, 1e-5);
        // The meters reach the host before the frame.
        EXPECT_EQ(s.all.back().pinIndex, comp.pin("Spectrum Out"));
    }
}

TEST(CurveModComp, CurveShapesTheOutputPeak) {
    // A soft knee in linear scale: the output peak follows the curve, read
    // independently in double.
    DspInstance comp(pack(), "Comp");
    const std::vector<TextPoint> points = {{-5, -5}, {-3, -1}, {0, 1}, {5, 2}};
    comp.setText("Curve", text16(curveText(points)));
    for (double peak : {0.05, 0.2, 0.37, 0.5, 0.8, 1.0}) {
        SCOPED_TRACE(peak);
        const double expected = (linearCurveAt(points, peak * 10.0 - 5.0) + 5.0) / 10.0;
        EXPECT_NEAR(peakOf(compress(comp, framePeakedAt(peak, 9)).frame), expected, 2e-4);
    }
}

TEST(CurveModComp, PositionScaleWithTheIdentityCurve) {
    DspInstance comp(pack(), "Comp");
    comp.setText("Curve", text16("(-5,-5)(5,5)"));
    comp.setInt("Level Scale", 1);
    for (double peak : {0.9, 0.3, 0.01}) {
        SCOPED_TRACE(peak);
        const Bins in = framePeakedAt(peak, 21);
        const Sent s = compress(comp, in);
        EXPECT_NEAR(peakOf(s.frame) / peak, 1.0, 2e-3);
        // Meters in display positions, times 10.
        const double position = 1.0 + std::log10(peak) * 2.0 / 7.0;
        EXPECT_NEAR(onPin(s.all, comp.pin("Input Level")).at(0).asFloat(), 10.0 * position, 1e-3);
        EXPECT_NEAR(onPin(s.all, comp.pin("Output Level")).at(0).asFloat(), 10.0 * position, 2e-3);
    }
}

TEST(CurveModComp, SilenceBeforeACurveAndMetersOnlyOnChange) {
    DspInstance comp(pack(), "Comp");
    const Bins in = framePeakedAt(0.4, 1);
    Sent s = compress(comp, in);
    for (float v : s.frame) EXPECT_EQ(v, 0.0f);  // the table is all zero
    EXPECT_NEAR(onPin(s.all, comp.pin("Input Level")).at(0).asFloat(), 4.0, 1e-5);
    EXPECT_TRUE(onPin(s.all, comp.pin("Output Level")).empty());  // still 0
    s = compress(comp, in);
    EXPECT_EQ(s.all.size(), 1u);  // same frame: no meters
    // An all-zero frame: gain 0, meters back to 0.
    comp.setText("Curve", text16("(-5,0)(5,0)"));
    s = compress(comp, Bins(2 * 513, 0.0f));
    for (float v : s.frame) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(onPin(s.all, comp.pin("Input Level")).at(0).asFloat(), 0.0f);
}

// A tiny peak (its square is subnormal) still comes out at the curve's level.
TEST(CurveModComp, TinyPeakComesOutAtTheCurvesLevel) {
    DspInstance comp(pack(), "Comp");
    comp.setText("Curve", text16("(-5,0)(5,0)"));  // output level 0.5 everywhere
    Bins in(2 * 513, 0.0f);
    in[2 * 9] = 1e-20f;
    const Sent s = compress(comp, in);
    for (float v : s.frame) ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(s.frame[2 * 9], 0.5f, 1e-3);
}

}  // namespace

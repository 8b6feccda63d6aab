// PhaseShift through the stand-in host: each bin turned by the curve's phase
// at its place on the octave axis, magnitudes unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "curve_rig.h"

using namespace curves;
using standin::DspInstance;

namespace {

constexpr double kTwoPi = 6.283185307179586;

Bins rotated(DspInstance& shift, const Bins& in) {
    shift.setValue("Spectrum In", frameBytes(in));
    const auto sent = runBlock(shift);
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty()) return {};
    EXPECT_EQ(sent[0].pinIndex, shift.pin("Spectrum Out"));
    return binsOf(sent[0].bytes);
}

std::complex<double> bin(const Bins& b, int k) { return {b[2 * k], b[2 * k + 1]}; }

// Output bin k must be input bin k times e^(i 2 pi turns(k)).
template <class Turns>
void expectTurned(const Bins& in, const Bins& out, Turns turns, double tolerance = 2e-5) {
    ASSERT_EQ(in.size(), out.size());
    for (int k = 0; k < static_cast<int>(in.size() / 2); ++k) {
        const std::complex<double> expected = bin(in, k) * std::polar(1.0, kTwoPi * turns(k));
        ASSERT_NEAR(std::abs(bin(out, k) - expected), 0.0, tolerance) << "bin " << k;
    }
}

TEST(CurveModPhaseShift, TurnsEveryBinByTheCurvesPhase) {
    DspInstance shift(pack(), "PhaseShift");
    const std::vector<TextPoint> points = {{-5, -3}, {-2, 4.5}, {1, 1}, {5, -4}};
    shift.setText("Curve", text16(curveText(points)));
    shift.setInt("Octaves", 6);
    const Bins in = randomBins(1024, 17);
    const Bins out = rotated(shift, in);
    expectTurned(in, out, [&](int k) {
        const double p = axisPosition(k / 512.0, 6);
        return 0.1 * linearCurveAt(points, 10.0 * p - 5.0);
    });
}

TEST(CurveModPhaseShift, FlatCurves) {
    DspInstance shift(pack(), "PhaseShift");
    const Bins in = randomBins(512, 4);
    EXPECT_EQ(rotated(shift, in), in);  // before any curve: phase 0
    shift.setText("Curve", text16("(-5,2.5)(5,2.5)"));
    expectTurned(in, rotated(shift, in), [](int) { return 0.25; });
    shift.setText("Curve", text16("(-5,5)(5,5)"));
    expectTurned(in, rotated(shift, in), [](int) { return 0.5; });
    shift.setText("Curve", text16("(-5,-5)(5,-5)"));
    expectTurned(in, rotated(shift, in), [](int) { return 0.5; });
    // An empty text keeps the curve; a bad one keeps the phasors.
    shift.setText("Curve", u"");
    expectTurned(in, rotated(shift, in), [](int) { return 0.5; });
    shift.setText("Curve", text16("(-5,0)(4,0)"));
    expectTurned(in, rotated(shift, in), [](int) { return 0.5; });
}

TEST(CurveModPhaseShift, StepsAndSingleBins) {
    DspInstance shift(pack(), "PhaseShift");
    const Bins in = randomBins(1024, 8);
    // A step at position 0.5, which is bin 32 of 513 with 8 octaves.
    shift.setText("Curve", text16("(-5,0)(0,0)(0,5)(5,5)"));
    expectTurned(in, rotated(shift, in), [](int k) { return k < 32 ? 0.0 : 0.5; });
    // Only the point at position 0.5 turns its bin, by a quarter.
    shift.setText("Curve", text16("(-5,0)(0,2.5)(5,0)"));
    shift.setInt("Interpolation", 3);
    expectTurned(in, rotated(shift, in), [](int k) { return k == 32 ? 0.25 : 0.0; });
}

// Repeated x where the evaluation would divide by zero: a pair at the end
// and parabolas over a repeated x. The phases stay finite and the last bin
// takes the right-hand point.
TEST(CurveModPhaseShift, RepeatedXInEveryMode) {
    DspInstance shift(pack(), "PhaseShift");
    const Bins in = randomBins(256, 2);
    shift.setText("Curve", text16("(-5,0)(-5,1)(0,2)(0,-2)(5,1)(5,2.5)"));
    for (int32_t mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        shift.setInt("Interpolation", mode);
        const Bins out = rotated(shift, in);
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
        const int last = 128;
        const std::complex<double> expected = bin(in, last) * std::polar(1.0, kTwoPi * (mode == 3 ? 0.1 : 0.25));
        EXPECT_NEAR(std::abs(bin(out, last) - expected), 0.0, 2e-5);
        for (int k = 0; k <= last; ++k) EXPECT_NEAR(std::abs(bin(out, k)), std::abs(bin(in, k)), 1e-5);
    }
}

}  // namespace

// The octave axis against its closed form, computed in double.
#include <gtest/gtest.h>

#include <cmath>

#include "spectral/core/octave_axis.h"

namespace {

double closedFormPosition(double a, int n) {
    return a > std::exp2(1.0 - n) ? 1.0 + std::log2(a) / n : a * std::exp2(n - 1.0) / n;
}

TEST(CurveOctaveAxis, MatchesTheClosedForm) {
    for (int n : {1, 2, 3, 8, 10, 16, 127}) {
        SCOPED_TRACE(n);
        const OctaveAxis axis(n);
        for (int i = 0; i <= 4096; ++i) {
            const float a = static_cast<float>(i) / 4096.0f;
            EXPECT_NEAR(axis.position(a), closedFormPosition(a, n), 2e-6) << "a = " << a;
            EXPECT_EQ(axis.position(a), octaveAxisPosition(a, n));
        }
        // Down in the linear part too, where the slope is steep for large n.
        for (double a = std::exp2(-n - 3.0); a < 1.0; a *= 1.7) {
            const float af = static_cast<float>(a);
            EXPECT_NEAR(axis.position(af), closedFormPosition(af, n), 2e-6) << "a = " << a;
        }
    }
}

TEST(CurveOctaveAxis, KnownPositions) {
    const OctaveAxis eight(8);
    EXPECT_EQ(eight.position(0.0f), 0.0f);
    EXPECT_EQ(eight.position(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(eight.position(0.5f), 0.875f);        // one octave down
    EXPECT_FLOAT_EQ(eight.position(1.0f / 16), 0.5f);     // four octaves down
    EXPECT_FLOAT_EQ(eight.position(1.0f / 128), 0.125f);  // the join at 1/n
    EXPECT_FLOAT_EQ(eight.position(1.0f / 256), 0.0625f); // linear below it
    // One octave: the axis is linear.
    const OctaveAxis one(1);
    for (float a : {0.0f, 0.1f, 0.33f, 0.5f, 0.9f, 1.0f}) EXPECT_EQ(one.position(a), a);
}

TEST(CurveOctaveAxis, FractionInvertsPosition) {
    for (int n : {1, 2, 8, 20, 127}) {
        const OctaveAxis axis(n);
        for (int i = 0; i <= 1000; ++i) {
            const float p = static_cast<float>(i) / 1000.0f;
            const float a = axis.fraction(p);
            EXPECT_EQ(a, octaveAxisFraction(p, n));
            EXPECT_NEAR(axis.position(a), p, 3e-6) << "n = " << n << " p = " << p;
        }
        EXPECT_EQ(axis.fraction(0.0f), 0.0f);
        EXPECT_EQ(axis.fraction(1.0f), 1.0f);
    }
}

// Octave counts outside 1..127 are taken as the nearest end, so that the
// slope of the linear part stays finite and bin 0 sits at position 0.
TEST(CurveOctaveAxis, OctaveCountsAreClamped) {
    EXPECT_EQ(clampOctaves(0), 1);
    EXPECT_EQ(clampOctaves(-5), 1);
    EXPECT_EQ(clampOctaves(127), 127);
    EXPECT_EQ(clampOctaves(128), 127);
    EXPECT_EQ(clampOctaves(2147483647), 127);
    for (int n : {-2147483647 - 1, 0, 128, 1000, 2147483647}) {
        SCOPED_TRACE(n);
        const OctaveAxis axis(n);
        EXPECT_EQ(axis.position(0.0f), 0.0f);
        EXPECT_EQ(axis.position(1.0f), 1.0f);
        for (float a : {1e-38f, 1e-20f, 0.25f}) EXPECT_TRUE(std::isfinite(axis.position(a)));
        for (float p : {0.0f, 0.001f, 0.5f, 1.0f}) EXPECT_TRUE(std::isfinite(axis.fraction(p)));
    }
    EXPECT_EQ(OctaveAxis(1000).octaves(), 127.0f);
}

}  // namespace

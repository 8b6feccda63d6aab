// The curve shapes: lines and parabolas reproduced, smooth joins, the
// single-bins layout, and finite values for every curve the parsers accept.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "spectral/core/curve_builders.h"
#include "spectral/core/curve_text.h"

namespace {

Curve makeCurve(const std::vector<CurvePoint>& points) {
    Curve curve;
    preloadCurve(curve, {0, 0}, {1, 0});
    for (size_t i = 0; i < points.size(); ++i) curve.points[i] = points[i];
    curve.pointCount = static_cast<int32_t>(points.size());
    return curve;
}

Curve curveThrough(const std::vector<float>& xs, const std::function<double(double)>& f) {
    std::vector<CurvePoint> points;
    for (float x : xs) points.push_back({x, static_cast<float>(f(x))});
    return makeCurve(points);
}

// Values of buildCurveBins, in order, with a check that every bin comes once.
std::vector<float> binValues(const Curve& curve, int32_t mode, int32_t octaves, int32_t bins) {
    std::vector<float> values;
    buildCurveBins(curve, mode, octaves, bins, [&](int32_t k, float v) {
        EXPECT_EQ(k, static_cast<int32_t>(values.size()));
        values.push_back(v);
    });
    return values;
}

// Uneven spacing on purpose: segments of very different widths.
const std::vector<float> UNEVEN_X = {0.0f, 0.05f, 0.3f, 0.31f, 0.62f, 0.9f, 1.0f};

TEST(CurveBuilders, StraightLinesAreReproducedInEveryMode) {
    const auto line = [](double x) { return 0.2 + 0.7 * x; };
    const Curve curve = curveThrough(UNEVEN_X, line);
    for (int32_t mode : {CURVE_LINEAR, CURVE_BLENDED, CURVE_QUADRATIC}) {
        for (int32_t octaves : {1, 8}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " octaves " + std::to_string(octaves));
            const int32_t bins = 513;
            const std::vector<float> values = binValues(curve, mode, octaves, bins);
            ASSERT_EQ(values.size(), static_cast<size_t>(bins));
            const OctaveAxis axis(octaves);
            for (int32_t k = 0; k < bins; ++k) {
                const float p = axis.position(static_cast<float>(k) * (1.0f / (bins - 1)));
                ASSERT_NEAR(values[k], line(p), 1e-5) << "bin " << k;
            }
        }
    }
}

TEST(CurveBuilders, ParabolasAreReproducedInQuadraticMode) {
    const auto parabola = [](double x) { return 0.9 - 2.5 * (x - 0.4) * (x - 0.4); };
    const Curve curve = curveThrough(UNEVEN_X, parabola);
    CurveWalker quadratic(curve, CURVE_QUADRATIC);
    CurveWalker linear(curve, CURVE_LINEAR);
    double linearError = 0.0;
    for (int i = 0; i <= 2000; ++i) {
        const float p = static_cast<float>(i) / 2000.0f;
        ASSERT_NEAR(quadratic.curveValueAt(p), parabola(p), 1e-5) << "p = " << p;
        linearError = std::max(linearError, std::abs(linear.curveValueAt(p) - parabola(p)));
    }
    EXPECT_GT(linearError, 1e-3);  // the chords do cut the corners
    // Through the per-bin builder with the axis in between.
    const std::vector<float> values = binValues(curve, CURVE_QUADRATIC, 6, 129);
    const OctaveAxis axis(6);
    for (int32_t k = 0; k < 129; ++k) {
        EXPECT_NEAR(values[k], parabola(axis.position(k * (1.0f / 128))), 1e-5) << "bin " << k;
    }
}

// The curve passes through its points, and in blended mode both value and
// slope are continuous across each point (the tangent lines at a point
// share the slope of its neighbours' chord).
TEST(CurveBuilders, BlendedModeJoinsSmoothly) {
    const Curve curve = makeCurve({{0.0f, 0.1f}, {0.2f, 0.9f}, {0.25f, 0.3f}, {0.6f, 0.6f}, {0.7f, 0.0f}, {1.0f, 1.0f}});
    for (int32_t mode : {CURVE_LINEAR, CURVE_BLENDED, CURVE_QUADRATIC}) {
        for (int i = 0; i < curve.pointCount; ++i) {
            CurveWalker walker(curve, mode);
            EXPECT_NEAR(walker.curveValueAt(curve.points[i].x), curve.points[i].y, 1e-6) << "mode " << mode << " point " << i;
        }
    }
    const float h = 1e-3f;
    for (int i = 1; i + 1 < curve.pointCount; ++i) {
        SCOPED_TRACE(i);
        const float x = curve.points[i].x;
        CurveWalker walker(curve, CURVE_BLENDED);
        const float before2 = walker.curveValueAt(x - 2 * h);
        const float before = walker.curveValueAt(x - h);
        const float at = walker.curveValueAt(x);
        const float after = walker.curveValueAt(x + h);
        const float after2 = walker.curveValueAt(x + 2 * h);
        EXPECT_NEAR(before, at, 0.05);
        EXPECT_NEAR(after, at, 0.05);
        // One-sided second-order slopes from each side.
        const double slopeLeft = (3.0 * at - 4.0 * before + before2) / (2.0 * h);
        const double slopeRight = (-3.0 * at + 4.0 * after - after2) / (2.0 * h);
        const double neighbours = (curve.points[i + 1].y - curve.points[i - 1].y) /
                                  (curve.points[i + 1].x - curve.points[i - 1].x);
        EXPECT_NEAR(slopeLeft, neighbours, 0.05 * (1.0 + std::abs(neighbours)));
        EXPECT_NEAR(slopeRight, neighbours, 0.05 * (1.0 + std::abs(neighbours)));
    }
}

TEST(CurveBuilders, TwoPointCurveIsTheSameLineInEveryMode) {
    const Curve curve = makeCurve({{0.0f, 0.8f}, {1.0f, 0.2f}});
    const std::vector<float> linear = binValues(curve, CURVE_LINEAR, 8, 257);
    EXPECT_EQ(binValues(curve, CURVE_BLENDED, 8, 257), linear);
    EXPECT_EQ(binValues(curve, CURVE_QUADRATIC, 8, 257), linear);
    EXPECT_FLOAT_EQ(linear.front(), 0.8f);
    EXPECT_FLOAT_EQ(linear.back(), 0.2f);
}

TEST(CurveBuilders, EnvelopeOfTheRisingLine) {
    // "(-5,-5)(5,5)" with 8 octaves: the value at a bin is its axis position.
    Curve curve;
    ASSERT_TRUE(parseCurveText(WString16(W16("(-5,-5)(5,5)")), ENVGEN_CURVE_FORMAT, curve));
    const std::vector<float> values = binValues(curve, CURVE_LINEAR, 8, 513);
    EXPECT_EQ(values[0], 0.0f);
    EXPECT_FLOAT_EQ(values[256], 0.875f);
    EXPECT_FLOAT_EQ(values[512], 1.0f);
}

TEST(CurveBuilders, NothingIsWrittenWithoutACurveOrBins) {
    int calls = 0;
    const auto count = [&](int32_t, float) { ++calls; };
    Curve curve = makeCurve({{0.0f, 0.5f}, {1.0f, 0.5f}});
    buildCurveBins(curve, CURVE_LINEAR, 8, 1, count);
    buildCurveBins(curve, CURVE_LINEAR, 8, 0, count);
    curve.pointCount = 0;
    buildCurveBins(curve, CURVE_LINEAR, 8, 129, count);
    buildSingleBins(curve, 8, 129, count, [&](int32_t) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// Mode values a module does not offer are drawn as straight lines.
TEST(CurveBuilders, UnknownModesAreLinear) {
    const Curve curve = curveThrough(UNEVEN_X, [](double x) { return x * x; });
    const std::vector<float> linear = binValues(curve, CURVE_LINEAR, 8, 129);
    for (int32_t mode : {-1, 4, 1000, -2147483647 - 1}) EXPECT_EQ(binValues(curve, mode, 8, 129), linear);
}

// The single-bins layout, recorded bin by bin.
struct SingleBins {
    std::vector<char> kind;  // 'p' point, 'g' gap, '.' not written
    std::vector<float> value;
    explicit SingleBins(int32_t bins) : kind(bins, '.'), value(bins, -1.0f) {}
};

SingleBins layout(const Curve& curve, int32_t octaves, int32_t bins) {
    SingleBins out(bins);
    buildSingleBins(
        curve, octaves, bins,
        [&](int32_t k, float y) {
            EXPECT_GE(k, 0);
            EXPECT_LT(k, bins);
            EXPECT_EQ(out.kind.at(k), '.') << "bin " << k << " written twice";
            out.kind.at(k) = 'p';
            out.value.at(k) = y;
        },
        [&](int32_t k) {
            EXPECT_GE(k, 0);
            EXPECT_LT(k, bins);
            EXPECT_EQ(out.kind.at(k), '.') << "bin " << k << " written twice";
            out.kind.at(k) = 'g';
        });
    return out;
}

TEST(CurveSingleBins, EachPointSetsTheBinItFallsOn) {
    // (-5,-5)(0,0)(5,-5), 8 octaves, N = 1024: the middle point is at position
    // 0.5, a = 2^-4 of Nyquist, bin 512/16 = 32.
    Curve curve;
    ASSERT_TRUE(parseCurveText(WString16(W16("(-5,-5)(0,0)(5,-5)")), ENVGEN_CURVE_FORMAT, curve));
    const SingleBins out = layout(curve, 8, 513);
    for (int32_t k = 0; k < 513; ++k) {
        SCOPED_TRACE(k);
        const bool isPoint = k == 0 || k == 32 || k == 512;
        EXPECT_EQ(out.kind[k], isPoint ? 'p' : 'g');
    }
    EXPECT_EQ(out.value[0], 0.0f);
    EXPECT_EQ(out.value[32], 0.5f);
    EXPECT_EQ(out.value[512], 0.0f);
}

TEST(CurveSingleBins, PointsSharingABinTakeItAndTheNext) {
    // With one octave the axis is linear: x = 0.5 and 0.5 + 1e-4 both fall on
    // bin 64 of 129; the second moves up to 65.
    const Curve curve = makeCurve({{0.0f, 0.1f}, {0.5f, 0.2f}, {0.5001f, 0.3f}, {0.8f, 0.4f}, {1.0f, 0.5f}});
    const SingleBins out = layout(curve, 1, 129);
    EXPECT_EQ(out.kind[64], 'p');
    EXPECT_EQ(out.value[64], 0.2f);
    EXPECT_EQ(out.kind[65], 'p');
    EXPECT_EQ(out.value[65], 0.3f);
    EXPECT_EQ(out.kind[102], 'p');  // 128 * 0.8 = 102.4
    EXPECT_EQ(out.kind[128], 'p');
    EXPECT_EQ(out.value[128], 0.5f);
    EXPECT_EQ(out.kind[63], 'g');
    EXPECT_EQ(out.kind[66], 'g');
}

TEST(CurveSingleBins, CrowdedPointsNeverPassTheLastBin) {
    // Five points in the top bin: the first to land on the last bin keeps it,
    // the rest are dropped.
    const Curve curve = makeCurve({{0.0f, 0.1f}, {0.9996f, 0.2f}, {0.9997f, 0.3f}, {0.9998f, 0.4f},
                                   {0.9999f, 0.5f}, {1.0f, 0.6f}});
    const SingleBins out = layout(curve, 1, 129);
    EXPECT_EQ(out.kind[127], 'p');
    EXPECT_EQ(out.value[127], 0.2f);
    EXPECT_EQ(out.kind[128], 'p');
    EXPECT_EQ(out.value[128], 0.3f);
    // 100 points all at the top of a large frame with many octaves.
    std::vector<CurvePoint> crowd = {{0.0f, 0.0f}};
    for (int i = 1; i < MAX_CURVE_POINTS; ++i) crowd.push_back({1.0f - (MAX_CURVE_POINTS - 1 - i) * 1e-7f, 0.5f});
    const SingleBins top = layout(makeCurve(crowd), 127, 8193);
    EXPECT_EQ(top.kind[8192], 'p');
}

// Every curve the parsers accept gives finite values in every mode and at
// every octave count, PhaseShift's repeated x included: a zero-width last
// segment takes its right-hand y, a parabola over a repeated x its chord.
TEST(CurveBuilders, RepeatedXGivesFiniteValues) {
    struct Case {
        const char* text;
        float lastBinValue;  // in turns
    };
    const Case cases[] = {
        {"(-5,0)(0,1)(0,2)(5,0)", 0.0f},
        {"(-5,0)(-5,3)(0,2)(5,1)", 0.1f},
        {"(-5,0)(0,1)(5,2)(5,4)", 0.4f},
        {"(-5,1)(5,2)(5,3)(5,4)", 0.4f},
        {"(-5,0)(-5,1)(-5,2)(0,2)(0,-2)(0,5)(5,5)(5,-5)", -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Curve curve;
        WString16 text;
        for (const char* p = c.text; *p; ++p) text += static_cast<WChar16>(*p);
        ASSERT_TRUE(parseCurveText(text, PHASESHIFT_CURVE_FORMAT, curve));
        for (int32_t mode : {CURVE_LINEAR, CURVE_BLENDED, CURVE_QUADRATIC}) {
            for (int32_t octaves : {1, 8, 127, 1000}) {
                const std::vector<float> values = binValues(curve, mode, octaves, 1025);
                for (float v : values) ASSERT_TRUE(std::isfinite(v)) << "mode " << mode << " octaves " << octaves;
                EXPECT_FLOAT_EQ(values.back(), c.lastBinValue);
            }
        }
    }
    // A step in the middle in linear mode: before it the left value, from it on the right one.
    Curve step;
    ASSERT_TRUE(parseCurveText(WString16(W16("(-5,0)(0,0)(0,5)(5,5)")), PHASESHIFT_CURVE_FORMAT, step));
    CurveWalker walker(step, CURVE_LINEAR);
    EXPECT_EQ(walker.curveValueAt(0.4999f), 0.0f);
    EXPECT_EQ(walker.curveValueAt(0.5f), 0.5f);
    // The quadratic mode next to a repeated x follows the chord on that side.
    Curve bend;
    ASSERT_TRUE(parseCurveText(WString16(W16("(-5,0)(0,0)(0,5)(5,0)")), PHASESHIFT_CURVE_FORMAT, bend));
    CurveWalker quadratic(bend, CURVE_QUADRATIC);
    EXPECT_NEAR(quadratic.curveValueAt(0.25f), 0.0f, 1e-6);
    EXPECT_NEAR(quadratic.curveValueAt(0.75f), 0.25f, 1e-6);
}

// Random valid curves in every variant, mode and octave count: never a value
// that is not finite.
TEST(CurveBuilders, RandomCurvesStayFinite) {
    const unsigned seed = 1234;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> yPick(-5.0f, 5.0f);
    std::uniform_int_distribution<int> countPick(2, MAX_CURVE_POINTS);
    for (int n = 0; n < 300; ++n) {
        const int count = countPick(random);
        std::vector<float> xs = {-5.0f, 5.0f};
        std::uniform_real_distribution<float> xPick(-5.0f, 5.0f);
        for (int i = 2; i < count; ++i) xs.push_back(n % 3 == 0 ? std::nextafter(-5.0f + i * 1e-6f, 0.0f) : xPick(random));
        std::sort(xs.begin(), xs.end());
        std::string text;
        char buffer[64];
        for (float x : xs) {
            std::snprintf(buffer, sizeof buffer, "(%.9g,%.9g)", x, yPick(random));
            text += buffer;
        }
        WString16 wide(text.begin(), text.end());
        Curve curve;
        if (!parseCurveText(wide, PHASESHIFT_CURVE_FORMAT, curve)) continue;
        for (int32_t mode : {CURVE_LINEAR, CURVE_BLENDED, CURVE_QUADRATIC}) {
            for (float v : binValues(curve, mode, 1 + n % 127, 129 + n)) {
                ASSERT_TRUE(std::isfinite(v)) << "seed " << seed << " case " << n << " mode " << mode;
            }
        }
    }
}

}  // namespace

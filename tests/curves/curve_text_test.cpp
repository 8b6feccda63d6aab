// The curve text parser: one table of texts, each checked against every
// module's variant of the format.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "spectral/core/curve_text.h"

namespace {

WString16 widen(const std::string& text) {
    WString16 out;
    for (char c : text) out += static_cast<WChar16>(static_cast<unsigned char>(c));
    return out;
}

struct TextPoint {
    float x;
    float y;  // after clamping, in text units
};

enum Outcome { FAILS, PARSES, PARSES_WITH_EQUAL_X };

struct TextCase {
    const char* text;
    Outcome outcome;
    std::vector<TextPoint> points;  // expected when it parses
};

const std::vector<TextCase>& textCases() {
    static const std::vector<TextCase> cases = {
        // valid texts and spacing
        {"(-5,-5)(5,5)", PARSES, {{-5, -5}, {5, 5}}},
        {"(-5,0)(0,2.5)(5,5)", PARSES, {{-5, 0}, {0, 2.5f}, {5, 5}}},
        {"(-5,0) (0,5) (5,0)", PARSES, {{-5, 0}, {0, 5}, {5, 0}}},
        {"( -5 , 0 )(\t0 ,\n5 )(  5,0)", PARSES, {{-5, 0}, {0, 5}, {5, 0}}},
        {"(-5,0)(5,0) ", FAILS, {}},  // text left after the last group
        {"(-5,0)(5,0)x", FAILS, {}},
        {"(-5,0)(5,0)(", FAILS, {}},
        // a stray comma: the next y text starts at it and reads "(5" as 0
        {"(-5,0),(5,3)", PARSES, {{-5, 0}, {5, 0}}},
        // a group with no comma borrows the next group's: its x runs to there
        {"(-5 0)(5,0)", PARSES, {{-5, 0}, {5, 0}}},
        // x is read after the first "(" wherever it is: here that is the 5
        {"-5,1)(5,2)", FAILS, {}},
        // with no "(" at all, x is read from the start of the text
        {"-5,1)", FAILS, {}},
        {"(-5,1)5,2)", PARSES, {{-5, 1}, {5, 2}}},
        // signs and number forms
        {"(-5.0,+1)(+5,-1)", PARSES, {{-5, 1}, {5, -1}}},
        {"(-5,1.)(5.,-.5)", PARSES, {{-5, 1}, {5, -0.5f}}},
        {"(-0.5e1,2.5E-1)(50e-1,1e0)", PARSES, {{-5, 0.25f}, {5, 1}}},
        {"(-5,1e)(5,2e+)", PARSES, {{-5, 1}, {5, 2}}},
        {"(-0x5,0x1p1)(0x5,0)", PARSES, {{-5, 2}, {5, 0}}},
        {"(- 5,0)(5,0)", FAILS, {}},  // a sign with a space after it is no number: x = 0
        // x rounds to float before the tests: 4.99999999 is 5, 5.0000003 is above 5
        {"(-5,0)(4.99999999,1)", PARSES, {{-5, 0}, {5, 1}}},
        {"(-5.0000001,0)(5,1)", PARSES, {{-5, 0}, {5, 1}}},
        {"(-5,0)(5.0000003,1)", FAILS, {}},
        // garbage numbers read as 0
        {"(-5,0)(abc,1)(5,0)", PARSES, {{-5, 0}, {0, 1}, {5, 0}}},
        {"(-5,zz)(5,)", PARSES, {{-5, 0}, {5, 0}}},
        // y is clamped, also when infinite
        {"(-5,9)(5,-7)", PARSES, {{-5, 5}, {5, -5}}},
        {"(-5,inf)(5,-1e999)", PARSES, {{-5, 5}, {5, -5}}},
        // the x rules
        {"(-4,0)(5,0)", FAILS, {}},
        {"(-5,0)(4.9,0)", FAILS, {}},
        {"(-5,0)", FAILS, {}},
        {"(-5,0)(6,0)", FAILS, {}},
        {"(-6,0)(-5,0)(5,0)", FAILS, {}},
        {"(-5,0)(-1,2)(-3,1)(5,0)", FAILS, {}},
        {"(-5,0)(0,1)(0,2)(5,0)", PARSES_WITH_EQUAL_X, {{-5, 0}, {0, 1}, {0, 2}, {5, 0}}},
        {"(-5,0)(-5,1)(5,0)", PARSES_WITH_EQUAL_X, {{-5, 0}, {-5, 1}, {5, 0}}},
        {"(-5,0)(5,0)(5,1)", PARSES_WITH_EQUAL_X, {{-5, 0}, {5, 0}, {5, 1}}},
        {"(-5,0)(inf,0)", FAILS, {}},
        // a number that is not a number never gets through
        {"(nan,0)(5,0)", FAILS, {}},
        {"(-5,0)(nan,0)(5,0)", FAILS, {}},
        {"(-5,nan)(5,0)", FAILS, {}},
        {"(-5,0)(5,NAN(1))", FAILS, {}},
        // garbage
        {"hello", FAILS, {}},
        {")", FAILS, {}},
        {")(-5,0)(5,0)", FAILS, {}},
        {"((((", FAILS, {}},
        {",,,)", FAILS, {}},  // one point (0, 0): x is not -5
    };
    return cases;
}

struct Variant {
    const char* name;
    CurveTextFormat format;
};

const Variant VARIANTS[] = {
    {"EnvGen", ENVGEN_CURVE_FORMAT},   {"EnvMod", ENVMOD_CURVE_FORMAT},
    {"PhaseShift", PHASESHIFT_CURVE_FORMAT}, {"Comp", COMP_CURVE_FORMAT},
    {"SpFlt", SPFLT_CURVE_FORMAT},     {"FiltSplit", FILTSPLIT_CURVE_FORMAT},
    {"SpecGen", SPECGEN_CURVE_FORMAT},
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class CurveText : public ::testing::TestWithParam<Variant> {};

// A curve that some earlier text left, so that a failure visibly clears it.
Curve previousCurve() {
    Curve curve;
    preloadCurve(curve, {0.0f, 0.25f}, {1.0f, 0.25f});
    curve.pointCount = 7;
    return curve;
}

TEST_P(CurveText, TableOfTexts) {
    const CurveTextFormat& format = GetParam().format;
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.text);
        const bool parses = c.outcome == PARSES || (c.outcome == PARSES_WITH_EQUAL_X && format.equalXAllowed);
        Curve curve = previousCurve();
        const bool result = parseCurveText(widen(c.text), format, curve);
        ASSERT_EQ(result, parses);
        if (!parses) {
            EXPECT_EQ(curve.pointCount, 0);
            continue;
        }
        ASSERT_EQ(curve.pointCount, static_cast<int>(c.points.size()));
        for (size_t i = 0; i < c.points.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(curve.points[i].x, c.points[i].x * format.xScale + format.xOffset);
            EXPECT_FLOAT_EQ(curve.points[i].y, c.points[i].y * format.yScale + format.yOffset);
        }
        // The ends of the x range land exactly on the ends of the module's range.
        EXPECT_EQ(curve.points[0].x, 0.0f);
        EXPECT_EQ(curve.points[curve.pointCount - 1].x, format.endX);
    }
}

TEST_P(CurveText, EmptyText) {
    const CurveTextFormat& format = GetParam().format;
    Curve curve = previousCurve();
    EXPECT_FALSE(parseCurveText(WString16(), format, curve));
    EXPECT_EQ(curve.pointCount, format.emptyTextKeepsCurve ? 7 : 0);
}

// Builds "(x0,y)(x1,y)..." with `groups` groups spread from -5 to `lastX`.
std::string evenGroups(int groups, double lastX) {
    std::string text;
    for (int i = 0; i < groups; ++i) {
        const double x = -5.0 + (lastX + 5.0) * i / (groups - 1);
        text += "(" + std::to_string(x) + "," + std::to_string(i % 11 - 5) + ")";
    }
    return text;
}

TEST_P(CurveText, HundredGroupsAndMore) {
    const CurveTextFormat& format = GetParam().format;
    Curve curve = previousCurve();
    ASSERT_TRUE(parseCurveText(widen(evenGroups(100, 5.0)), format, curve));
    EXPECT_EQ(curve.pointCount, 100);
    EXPECT_EQ(curve.points[99].x, format.endX);

    // After the 100th group nothing is read, valid or not.
    for (const char* tail : {"(garbage", "(7,7)", " ", "(-5,0)(5,0)"}) {
        SCOPED_TRACE(tail);
        ASSERT_TRUE(parseCurveText(widen(evenGroups(100, 5.0) + tail), format, curve));
        EXPECT_EQ(curve.pointCount, 100);
    }
    // 101 groups ending at 5: the end test applies to the 100 read, whose last x is below 5.
    EXPECT_FALSE(parseCurveText(widen(evenGroups(101, 5.0)), format, curve));
    EXPECT_EQ(curve.pointCount, 0);
    // The 100th group ends the curve; a 101st that would break the x order is not read.
    ASSERT_TRUE(parseCurveText(widen(evenGroups(99, 4.0) + "(5,0)(5,1)"), format, curve));
    EXPECT_EQ(curve.pointCount, 100);
}

TEST_P(CurveText, KnownMappings) {
    const CurveTextFormat& format = GetParam().format;
    Curve curve = previousCurve();
    ASSERT_TRUE(parseCurveText(widen("(-5,-5)(0,0)(5,5)"), format, curve));
    const std::string name = GetParam().name;
    if (name == "Comp") {
        EXPECT_EQ(curve.points[1].x, 1023.5f);
        EXPECT_EQ(curve.points[2].x, 2047.0f);
    } else {
        EXPECT_EQ(curve.points[1].x, 0.5f);
        EXPECT_EQ(curve.points[2].x, 1.0f);
    }
    if (name == "PhaseShift") {
        EXPECT_FLOAT_EQ(curve.points[0].y, -0.5f);  // half a turn either way
        EXPECT_EQ(curve.points[1].y, 0.0f);
        EXPECT_FLOAT_EQ(curve.points[2].y, 0.5f);
    } else if (name == "SpFlt" || name == "FiltSplit") {
        EXPECT_EQ(curve.points[0].y, 0.0f);  // gain positions 0..2, 1 is unity
        EXPECT_EQ(curve.points[1].y, 1.0f);
        EXPECT_EQ(curve.points[2].y, 2.0f);
    } else {
        EXPECT_EQ(curve.points[0].y, 0.0f);  // display positions 0..1
        EXPECT_EQ(curve.points[1].y, 0.5f);
        EXPECT_EQ(curve.points[2].y, 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, CurveText, ::testing::ValuesIn(VARIANTS),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// Texts of any code units, as a host may send them, only ever parse or fail.
TEST(CurveTextRobustness, RandomCodeUnits) {
    const unsigned seed = 7;
    std::mt19937 random(seed);
    const WChar16 alphabet[] = {'(', ')', ',', '-', '+', '5', '0', '.', 'e', ' ', 'x', 'n', 'a',
                                0x0000, 0xD800, 0xFFFF, 0x00A0};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof alphabet / sizeof alphabet[0]) - 1);
    std::uniform_int_distribution<int> lengthPick(0, 60);
    for (int n = 0; n < 20000; ++n) {
        WString16 text;
        const int length = lengthPick(random);
        for (int i = 0; i < length; ++i) text += alphabet[pick(random)];
        Curve curve = previousCurve();
        if (parseCurveText(text, PHASESHIFT_CURVE_FORMAT, curve)) {
            ASSERT_GE(curve.pointCount, 2) << "seed " << seed << " case " << n;
            for (int i = 0; i < curve.pointCount; ++i) {
                ASSERT_TRUE(std::isfinite(curve.points[i].x) && std::isfinite(curve.points[i].y));
                if (i > 0) {
                    ASSERT_GE(curve.points[i].x, curve.points[i - 1].x);
                }
            }
        }
    }
}

}  // namespace

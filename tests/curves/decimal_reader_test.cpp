// The number reader against its grammar, and against the C library's strtod
// (in the "C" locale) on random texts as an independent reference.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "spectral/core/decimal_reader.h"

namespace {

WString16 widen(const std::string& text) {
    WString16 out;
    for (char c : text) out += static_cast<WChar16>(static_cast<unsigned char>(c));
    return out;
}

DecimalRead read(const std::string& text) {
    const WString16 wide = widen(text);
    return readDecimal(wide.data(), wide.size());
}

struct ReadCase {
    const char* text;
    double value;
    size_t length;
};

const double INF = std::numeric_limits<double>::infinity();

const ReadCase READ_CASES[] = {
    {"12", 12.0, 2},
    {"  \t\n12.5e1xyz", 125.0, 10},
    {"-.5", -0.5, 3},
    {"+3.", 3.0, 3},
    {"3.)", 3.0, 2},
    {"1e", 1.0, 1},          // exponent marker without digits is not read
    {"1e+", 1.0, 1},
    {"1E-2,", 0.01, 4},
    {"007", 7.0, 3},
    {"0x1.8p1", 3.0, 7},
    {"0X10", 16.0, 4},
    {"-0x.8", -0.5, 5},
    {"0x", 0.0, 1},          // "0x" with no hex digit is the "0"
    {"0xg", 0.0, 1},
    {"0x1p", 1.0, 3},
    {"inf", INF, 3},
    {"-Infinity", -INF, 9},
    {"INFINIT", INF, 3},
    {"1e400", INF, 5},
    {"-1e400", -INF, 6},
    {"1e-400", 0.0, 6},
    {"0.0000000000000000000000000000000000000000000000001e-300", 0.0, 56},
    {"1e99999999999999999999", INF, 22},
    {"123456789012345678901234567890", 1.2345678901234568e29, 30},
    {"", 0.0, 0},
    {"abc", 0.0, 0},
    {".", 0.0, 0},
    {"- 5", 0.0, 0},
    {"+-5", 0.0, 0},
    {"e5", 0.0, 0},
    {")", 0.0, 0},
};

TEST(CurveDecimalReader, ReadsTheLongestNumberPrefix) {
    for (const ReadCase& c : READ_CASES) {
        SCOPED_TRACE(c.text);
        const DecimalRead r = read(c.text);
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.length, c.length);
    }
}

TEST(CurveDecimalReader, NotANumberForms) {
    for (const char* text : {"nan", "NaN", "-nan", "nan(0x1f_A)", "nan(", "nan(a b)"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::isnan(read(text).value));
    }
    EXPECT_EQ(read("nan(0x1f_A)z").length, 11u);
    EXPECT_EQ(read("nan(a b)").length, 3u);
}

TEST(CurveDecimalReader, OnlyAsciiWhiteSpaceIsSkipped) {
    const WChar16 nbsp[] = {0x00A0, '5'};
    EXPECT_EQ(readDecimal(nbsp, 2).length, 0u);
    const WChar16 wideDigit[] = {0xFF15};  // fullwidth five
    EXPECT_EQ(readDecimal(wideDigit, 1).length, 0u);
    const WChar16 vtab[] = {0x0B, 0x0C, 0x0D, '5'};
    EXPECT_EQ(readDecimal(vtab, 4).value, 5.0);
}

TEST(CurveDecimalReader, StopsAtTheGivenLength) {
    const WString16 text = widen("12345");
    EXPECT_EQ(readDecimal(text.data(), 2).value, 12.0);
    EXPECT_EQ(readDecimal(text.data(), 0).length, 0u);
}

TEST(CurveDecimalReader, RoundsToFloatWithOverflowToInfinity) {
    EXPECT_EQ(roundToFloat(0.1), 0.1f);
    EXPECT_EQ(roundToFloat(FLT_MAX), FLT_MAX);
    EXPECT_EQ(roundToFloat(0x1.fffffefffffffp127), FLT_MAX);  // below the halfway point
    EXPECT_EQ(roundToFloat(0x1.ffffffp127), std::numeric_limits<float>::infinity());
    EXPECT_EQ(roundToFloat(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(roundToFloat(1e-300), 0.0f);
    EXPECT_TRUE(std::isnan(roundToFloat(std::nan(""))));
}

// Random texts over the characters that numbers are made of: the reader must
// agree with strtod on the value (as a float, the way curves use it) and on
// the number of characters used.
TEST(CurveDecimalReader, AgreesWithStrtodOnRandomTexts) {
    const unsigned seed = 20261216;
    std::mt19937 random(seed);
    const char* pieces[] = {"0", "1", "5", "9", ".", "e", "E", "+", "-", "x", "0x", "p", "a", "f",
                            " ", "inf", "nan", "(", ")", ",", "00000000000000000000", "999999999999",
                            "e308", "e-320", "e39", "e-46"};
    const int pieceCount = static_cast<int>(sizeof pieces / sizeof pieces[0]);
    std::uniform_int_distribution<int> pick(0, pieceCount - 1);
    std::uniform_int_distribution<int> lengthPick(1, 10);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const int parts = lengthPick(random);
        for (int i = 0; i < parts; ++i) text += pieces[pick(random)];
        SCOPED_TRACE("seed " + std::to_string(seed) + " text \"" + text + "\"");
        char* end = nullptr;
        const double expected = std::strtod(text.c_str(), &end);
        const DecimalRead r = read(text);
        ASSERT_EQ(r.length, static_cast<size_t>(end - text.c_str()));
        const float expectedFloat = roundToFloat(expected);
        const float actualFloat = roundToFloat(r.value);
        if (std::isnan(expectedFloat)) {
            ASSERT_TRUE(std::isnan(actualFloat));
        } else {
            ASSERT_EQ(std::memcmp(&expectedFloat, &actualFloat, sizeof(float)), 0)
                << expectedFloat << " vs " << actualFloat;
        }
    }
}

}  // namespace

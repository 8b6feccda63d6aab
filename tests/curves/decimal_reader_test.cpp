// The number reader against its grammar, and against the C library's strtod
// (in the "C" locale) on random texts as an independent reference.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <clocale>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/core/allocation_probe.h"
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

// 2^-1075, half the smallest subnormal, exactly (767 significant digits).
const char* const HALF_MIN_SUBNORMAL =
    "2.470328229206232720882843964341106861825299013071623822127928412503377536351043759326499181808179961898982823"
    "4772285886546332835517796989819938739800539093906315035659515570226392290858392449105184435931802849936536152"
    "5003193704576782492193656236698636584807570015857692699037063119282795585513329278343384093519780155312465972"
    "6357957462276646527282722005637400648549997709659947045402082816622623785739345073633900796776193057750674017"
    "6324673600968951340535537458516661134223766678604162159680461914467291840300530057530849048765391711386591646"
    "2395249126236538818796362393732804238910186723484976682350898633885879256283027559956575244555072551893136908"
    "36254779186948667994968324049705821028513185451396213837722826145437693412532098591327667236328125";
// 2^1024 - 2^970, halfway between DBL_MAX and 2^1024, exactly.
const char* const HALF_ABOVE_DBL_MAX =
    "1797693134862315807937289714053034150799341327100378269361737789804449682927647509466490179775872070963302864"
    "1669288791094655554785194040263065748867150582068190890200070838367627385484581771153176447573027006985557136"
    "6959622842914819860834936475292719074168444365510704342711559699508093042880177904174497792";

std::string repeated(const std::string& piece, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// The text without its last digit: just below a halfway point ending in 5.
std::string lastDigitDropped(const char* digits) {
    std::string text = digits;
    text.pop_back();
    return text;
}

struct LongCase {
    std::string text;
    double value;  // the correctly rounded value, as an independent check of strtod
};

std::vector<LongCase> longCases() {
    const double minSubnormal = std::numeric_limits<double>::denorm_min();
    const std::string halfLow = HALF_MIN_SUBNORMAL;
    const std::string halfHigh = HALF_ABOVE_DBL_MAX;
    const std::string digits40 = "1234567890123456789012345678901234567890";
    return {
        {digits40, 1.2345678901234568e39},
        {"0." + repeated("0", 60) + digits40 + "e70", 1.2345678901234568e9},
        {repeated("0", 5000) + "1.5", 1.5},
        {"." + repeated("3", 5000), 1.0 / 3.0},
        {repeated("7", 800) + "e-790", 7.777777777777778e9},
        {repeated("9", 5000) + "e-5000", 1.0},
        {"-" + repeated("1", 5000) + "e-5308", -1.111111111111111e-309},
        // Half the smallest subnormal: a tie goes to even (0); anything above
        // it, however far down the digits, goes to the smallest subnormal.
        {halfLow + "e-324", 0.0},
        {lastDigitDropped(HALF_MIN_SUBNORMAL) + "e-324", 0.0},
        {halfLow + "1e-324", minSubnormal},
        {halfLow + repeated("0", 4000) + "1e-324", minSubnormal},
        {"0." + repeated("0", 323) + halfLow.substr(0, 1) + halfLow.substr(2) + repeated("0", 3000) + "1", minSubnormal},
        {"0.0000" + halfLow.substr(0, 1) + halfLow.substr(2) + repeated("0", 3000) + "e-320", 0.0},
        // Halfway between DBL_MAX and 2^1024: the tie goes to even (infinity),
        // anything below it stays DBL_MAX.
        {halfHigh, INF},
        {halfHigh + "." + repeated("0", 4000), INF},
        {halfHigh.substr(0, halfHigh.size() - 1) + "1." + repeated("9", 4000), DBL_MAX},
        {halfHigh.substr(0, 300) + "." + halfHigh.substr(300) + repeated("0", 3000) + "1e9", INF},
        {"0." + repeated("0", 4000) + halfHigh + "e4309", INF},
        // Hexadecimal: 1 + 2^-53 is a tie (to 1), a far non-zero digit
        // after it rounds up; leading zeros only move the point.
        {"0x1.00000000000008", 1.0},
        {"0x1.00000000000008" + repeated("0", 3000) + "1", 1.0 + DBL_EPSILON},
        {"0x1.00000000000007" + repeated("f", 3000), 1.0},
        {"0x" + repeated("0", 5000) + "1p-4", 0.0625},
        {"0x." + repeated("0", 5000) + "8p20000", 0.5},
        {"0x" + repeated("f", 5000), INF},
        {"0x" + repeated("f", 255) + "p-1020", 0x1p0},
        {"0x1.fffffffffffff8" + repeated("0", 2000) + "p1023", INF},
        {"0x1.fffffffffffff7" + repeated("f", 2000) + "p1023", DBL_MAX},
        {"0x0." + repeated("0", 268) + "2" + repeated("0", 2000) + "1", minSubnormal},
        {"0x0." + repeated("0", 268) + "2" + repeated("0", 2000), 0.0},
    };
}

class CLocale {
public:
    CLocale() : saved_(std::setlocale(LC_NUMERIC, nullptr)) { std::setlocale(LC_NUMERIC, "C"); }
    ~CLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }

private:
    std::string saved_;
};

// Numbers of thousands of digits round exactly as strtod rounds them (glibc's
// is correctly rounded) and are read to their end.
TEST(CurveDecimalReader, LongNumbersRoundCorrectly) {
    CLocale locale;
    for (const LongCase& c : longCases()) {
        SCOPED_TRACE(c.text.substr(0, 60) + "... (" + std::to_string(c.text.size()) + " characters)");
        char* end = nullptr;
        const double expected = std::strtod(c.text.c_str(), &end);
        ASSERT_EQ(expected, c.value);
        const std::string tail = c.text + ")";
        const DecimalRead r = read(tail);
        EXPECT_EQ(std::memcmp(&r.value, &expected, sizeof expected), 0) << r.value << " vs " << expected;
        EXPECT_EQ(r.length, static_cast<size_t>(end - c.text.c_str()));
        EXPECT_EQ(r.length, c.text.size());
    }
}

// Reading runs on the audio thread when a curve pin changes: even a number of
// thousands of digits must not allocate.
TEST(CurveDecimalReader, LongNumbersDoNotAllocate) {
    namespace probe = standin::allocation_probe;
    if (!probe::hooked()) GTEST_SKIP() << "no allocator hook in this program";
    const std::vector<WString16> texts = {
        widen(repeated("3", 2500) + "." + repeated("3", 2500) + "e-2500"),
        widen("0x" + repeated("9", 5000) + "p-20000"),
        widen(std::string(HALF_MIN_SUBNORMAL) + "1e-324"),
    };
    for (const WString16& text : texts) {
        const int64_t before = probe::count();
        double value = 0.0;
        {
            probe::Armed armed;
            value = readDecimal(text.data(), text.size()).value;
        }
        EXPECT_EQ(probe::count() - before, 0) << "value " << value;
    }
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

// Comp's transfer table: filled segment by segment from the parsed curve.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "spectral/core/comp_transfer.h"
#include "spectral/core/curve_builders.h"
#include "spectral/core/curve_text.h"

namespace {

std::vector<float> tableFor(const char* text, int32_t mode) {
    WString16 wide;
    for (const char* p = text; *p; ++p) wide += static_cast<WChar16>(*p);
    Curve curve;
    EXPECT_TRUE(parseCurveText(wide, COMP_CURVE_FORMAT, curve)) << text;
    std::vector<float> table(COMP_TRANSFER_SIZE, std::numeric_limits<float>::quiet_NaN());
    buildTransferTable(curve, mode, table.data());
    return table;
}

TEST(CurveCompTransfer, RampFillsEveryEntry) {
    for (int32_t mode : {CURVE_LINEAR, CURVE_BLENDED, CURVE_QUADRATIC}) {
        const std::vector<float> table = tableFor("(-5,-5)(5,5)", mode);
        for (int k = 0; k < COMP_TRANSFER_SIZE; ++k) {
            ASSERT_NEAR(table[k], k / 2047.0, 1e-6) << "mode " << mode << " entry " << k;
        }
    }
}

// An entry holds the curve at some X in [k, k + 1): with the middle point at
// index 1023.5 the last segment starts there and overwrites entry 1023.
TEST(CurveCompTransfer, SegmentsStartAtTheirOwnX) {
    const std::vector<float> table = tableFor("(-5,-5)(0,5)(5,-5)", CURVE_LINEAR);
    EXPECT_FLOAT_EQ(table[1023], 1.0f);  // the peak itself, X = 1023.5
    EXPECT_NEAR(table[1022], 1022 / 1023.5, 1e-6);
    EXPECT_NEAR(table[1024], 1.0 - 1.0 / 1023.5, 1e-6);
    // The last segment runs on to X = 2047.5, half a step past its point.
    EXPECT_NEAR(table[2047], -0.5 / 1023.5, 1e-6);
    for (float v : table) EXPECT_TRUE(std::isfinite(v));
}

TEST(CurveCompTransfer, QuadraticModeFollowsAParabola) {
    // y = 0.1 * x^2 - 2.5 in text units, i.e. a parabola in table units too.
    const std::vector<float> table = tableFor("(-5,0)(-2,-2.1)(1,-2.4)(5,0)", CURVE_QUADRATIC);
    const auto expected = [](double index) {
        const double x = (index - 1023.5) / 204.7;
        return (0.1 * x * x - 2.5) * 0.1 + 0.5;
    };
    // The points sit at indices 0, 614.1, 1228.2 and 2047, so an entry holds
    // the value at k, k + 0.1 or k + 0.2 by its segment.
    for (int k = 0; k < COMP_TRANSFER_SIZE; ++k) {
        const double offset = k < 615 ? 0.0 : (k < 1228 ? 0.1 : 0.2);
        ASSERT_NEAR(table[k], expected(k + offset), 2e-5) << "entry " << k;
    }
}

TEST(CurveCompTransfer, NothingWrittenWithoutTwoPoints) {
    Curve curve;
    preloadCurve(curve, {0.0f, 0.5f}, {2047.0f, 0.5f});
    std::vector<float> table(COMP_TRANSFER_SIZE, 7.0f);
    curve.pointCount = 1;
    buildTransferTable(curve, CURVE_LINEAR, table.data());
    curve.pointCount = 0;
    buildTransferTable(curve, CURVE_LINEAR, table.data());
    for (float v : table) ASSERT_EQ(v, 7.0f);
    // The pre-loaded curve of the module spans indices 0 and 1 only.
    preloadCurve(curve, {0.0f, 0.0f}, {1.0f, 0.0f});
    buildTransferTable(curve, CURVE_LINEAR, table.data());
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[1], 0.0f);
    EXPECT_EQ(table[2], 7.0f);
}

TEST(CurveCompTransfer, Lookup) {
    std::vector<float> table(COMP_TRANSFER_SIZE);
    for (int k = 0; k < COMP_TRANSFER_SIZE; ++k) table[k] = static_cast<float>(k);
    EXPECT_EQ(lookupTransfer(table.data(), 0.0f), 0.0f);
    EXPECT_EQ(lookupTransfer(table.data(), 1.0f), 2047.0f);
    EXPECT_EQ(lookupTransfer(table.data(), 5.0f), 2047.0f);
    EXPECT_EQ(lookupTransfer(table.data(), -1.0f), 0.0f);
    EXPECT_EQ(lookupTransfer(table.data(), std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(lookupTransfer(table.data(), std::numeric_limits<float>::infinity()), 2047.0f);
    EXPECT_NEAR(lookupTransfer(table.data(), 0.5f), 1023.5f, 1e-3);
}

}  // namespace

// PeakOffsetTable and estimatePeakOffset: the table's listed rows, ends and
// monotony, and the estimate recovering the offset of a sinusoid from the
// three Hann-response magnitudes around it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tests/common/hann_reference.h"
#include "spectral/core/peak_model.h"
#include "spectral/core/peak_offset_table.h"

namespace {

using hann_reference::hann;

TEST(PeakOffsetTable, HoldsTheListedRowsAndRisesStrictlyBetweenExactEnds) {
    const float* t = peakOffsetTable();
    struct Row {
        int entry;
        float value;
    };
    const Row rows[] = {{0, -0.5f},         {1, -0.49996310f},    {4096, -0.30275807f}, {8191, -0.00003645f},
                        {8192, 0.00003232f}, {12288, 0.30281425f}, {16382, 0.49995771f}, {16383, 0.5f}};
    for (const Row& r : rows) EXPECT_NEAR(t[r.entry], r.value, 3.1e-5) << "entry " << r.entry;
    EXPECT_EQ(t[0], -0.5f);
    EXPECT_EQ(t[PEAK_OFFSET_TABLE_SIZE - 1], 0.5f);
    for (int i = 1; i < PEAK_OFFSET_TABLE_SIZE; ++i) ASSERT_GT(t[i], t[i - 1]) << "entry " << i;
}

// Entry i is the offset whose parabolic estimate on the Hann magnitudes is
// its abscissa, checked with the magnitudes computed from H itself.
TEST(PeakOffsetTable, EntriesInvertTheParabolicEstimateOnTheHannResponse) {
    const float* t = peakOffsetTable();
    for (int i = 1; i < PEAK_OFFSET_TABLE_SIZE - 1; i += 97) {
        const double x = t[i];
        const double l = hann(1.0 + x), c = hann(x), r = hann(1.0 - x);
        const double estimate = 0.5 * (l - r) / (l + r - 2.0 * c);
        EXPECT_NEAR(estimate, (i - 8191.5) / 16383.0, 1e-6) << "entry " << i;
    }
}

TEST(EstimatePeakOffset, RecoversTheOffsetOfASinusoidBetweenBins) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> offset(-0.5, 0.5);
    double worst = 0.0;
    for (int i = 0; i < 2000; ++i) {
        const double x = offset(rng);
        const double a = 0.37;  // any common scale
        const float d = estimatePeakOffset(float(a * hann(1.0 + x)), float(a * hann(x)), float(a * hann(1.0 - x)));
        worst = std::max(worst, std::fabs(d - x));
    }
    EXPECT_LT(worst, 5e-5) << "seed 5";
}

TEST(EstimatePeakOffset, EdgeCases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Equal sides: half-way between the two middle entries, a symmetric peak
    // (the table is computed, so its middle entries are symmetric to float
    // precision).
    EXPECT_NEAR(estimatePeakOffset(0.5f, 1.0f, 0.5f), 0.0f, 2.2e-6f);
    EXPECT_EQ(estimatePeakOffset(1.0f, 1.0f, 1.0f), 0.0f);  // den 0
    EXPECT_EQ(estimatePeakOffset(0.0f, 0.0f, 0.0f), 0.0f);
    // Raw estimates beyond +-0.5 are clamped (a larger left side pulls the
    // peak down).
    EXPECT_EQ(estimatePeakOffset(1.2f, 1.0f, 0.1f), -0.5f);
    EXPECT_EQ(estimatePeakOffset(0.1f, 1.0f, 1.2f), 0.5f);
    EXPECT_NEAR(estimatePeakOffset(0.9f, 1.0f, 0.5f), peakOffsetTable()[2731], 1e-3f);  // raw -1/3
    for (float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        for (float d : {estimatePeakOffset(bad, 1.0f, 0.5f), estimatePeakOffset(0.5f, bad, 0.2f),
                        estimatePeakOffset(0.5f, 1.0f, bad)})
            EXPECT_TRUE(d >= -0.5f && d <= 0.5f) << d;
    }
    EXPECT_EQ(estimatePeakOffset(nan, nan, nan), 0.0f);
    EXPECT_EQ(estimatePeakOffset(0.5f, nan, 0.5f), 0.0f);
}

}  // namespace

// The two Hann windows against their definitions computed in double, and the
// property they exist for: analysis times synthesis, summed over the frames
// that overlap at a sample, stays close to 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "spectral/core/hann_window.h"

namespace {

const double kPi = 3.14159265358979323846;

double cosineAt(int i, int n) { return std::cos(2.0 * kPi * i / (n - 1) - kPi); }

TEST(HannWindow, AnalysisFollowsItsDefinitionAndIsSymmetric) {
    for (int n : {256, 1024, 16384}) {
        std::vector<float> w;
        buildAnalysisWindow(w, n);
        ASSERT_EQ(w.size(), static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(w[static_cast<size_t>(i)], 1.0 + cosineAt(i, n), 2e-6) << "N " << n << " i " << i;
            ASSERT_EQ(w[static_cast<size_t>(i)], w[static_cast<size_t>(n - 1 - i)]);
        }
        EXPECT_EQ(w[0], 0.0f);
    }
}

TEST(HannWindow, SynthesisFollowsItsDefinitionForEveryOverlap) {
    for (int overlap : {2, 4, 8}) {
        std::vector<float> w;
        buildSynthesisWindow(w, 1024, overlap);
        ASSERT_EQ(w.size(), 1024u);
        for (int i = 0; i < 1024; ++i) {
            const double c = cosineAt(i, 1024);
            ASSERT_NEAR(w[static_cast<size_t>(i)], (1.0 + c) / (overlap * (1.0 + c * c)), 1e-6) << "overlap " << overlap;
        }
    }
}

TEST(HannWindow, OverlappedProductsSumToNearlyOne) {
    for (int overlap : {2, 4, 8}) {
        const int n = 2048, hop = n / overlap;
        std::vector<float> a, s;
        buildAnalysisWindow(a, n);
        buildSynthesisWindow(s, n, overlap);
        double worst = 0.0;
        for (int p = 0; p < hop; ++p) {
            double sum = 0.0;
            for (int j = 0; j < overlap; ++j) sum += double(a[size_t(p + j * hop)]) * s[size_t(p + j * hop)];
            worst = std::max(worst, std::fabs(sum - 1.0));
        }
        EXPECT_LT(worst, 0.02) << "overlap " << overlap;
    }
}

// A window reused at another size is resized and rebuilt whole.
TEST(HannWindow, RebuildingAtAnotherSizeLeavesNothingOfTheOld) {
    std::vector<float> w, fresh;
    buildSynthesisWindow(w, 4096, 8);
    buildSynthesisWindow(w, 512, 2);
    buildSynthesisWindow(fresh, 512, 2);
    EXPECT_EQ(w, fresh);
}

}  // namespace

// segmentLobes: the listed lobe examples and the order of the state tests at
// each edge case, then the invariants of the cut on random frames.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "spectral/core/peak_lobes.h"

namespace {

struct Lobe {
    int start, peak, end;
    bool operator==(const Lobe& o) const { return start == o.start && peak == o.peak && end == o.end; }
};
std::ostream& operator<<(std::ostream& os, const Lobe& l) {
    return os << "[" << l.start << " top " << l.peak << " .. " << l.end << "]";
}

std::vector<Lobe> cut(const std::vector<float>& v, float* maxValue = nullptr) {
    auto lobes = std::make_unique<PeakLobes>();
    segmentLobes(v.data(), int32_t(v.size()), *lobes);
    std::vector<Lobe> out;
    for (int i = 0; i < lobes->count; ++i) out.push_back({lobes->lobeStart[i], lobes->lobePeak[i], lobes->lobeEnd[i]});
    if (maxValue) *maxValue = lobes->maxValue;
    return out;
}

TEST(SegmentLobes, StateMachineCases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<float> values;
        std::vector<Lobe> lobes;
        float maxValue;
    };
    const Case cases[] = {
        {"valleys, zeros and a one-bin last lobe", {0, 1, 3, 2, 2, 5, 1, 0, 4}, {{1, 2, 4}, {5, 5, 6}, {8, 8, 8}}, 5},
        {"flat from bin 0 stays rising", {1, 1, 1}, {{0, 0, 2}}, 1},
        {"all zero", {0, 0, 0, 0}, {}, 0},
        {"of equal tops the first", {0, 2, 2, 1}, {{1, 1, 3}}, 2},
        {"rising to the last bin", {1, 2, 3}, {{0, 2, 2}}, 3},
        {"a last bin rising again closes the fall", {3, 1, 2}, {{0, 0, 2}}, 3},
        {"a zero closes a rising lobe", {4, 4, 0, 3, 3}, {{0, 0, 1}, {3, 3, 4}}, 4},
        {"isolated bins", {0, 0, 5, 0, 0, 5, 0}, {{2, 2, 2}, {5, 5, 5}}, 5},
        {"flat after a fall stays in the fall", {1, 3, 2, 2, 2, 0}, {{0, 1, 4}}, 3},
        {"NaN neither opens nor closes", {1, nan, 2, 0, 0}, {{0, 2, 2}}, 2},
        {"NaN outside a lobe", {0, nan, nan, 0}, {}, 0},
        {"a single bin", {2}, {{0, 0, 0}}, 2},
        {"no bins", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float maxValue = -1.0f;
        EXPECT_EQ(cut(c.values, &maxValue), c.lobes);
        EXPECT_EQ(maxValue, c.maxValue);
    }
}

// On random frames with runs of zeros: lobes ascend without overlap, each top
// is the first largest value of its lobe, zero bins belong to no lobe, and
// every bin that rises above the bin before lies in a lobe.
TEST(SegmentLobes, InvariantsOnRandomFrames) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<float> v(size_t(129 + trial * 7));
        for (auto& x : v) x = u(rng) < 0.2f ? 0.0f : float(int(u(rng) * 4.0f));
        const auto lobes = cut(v);
        std::vector<int> owner(v.size(), -1);
        int previousEnd = -1;
        for (size_t k = 0; k < lobes.size(); ++k) {
            const Lobe& l = lobes[k];
            ASSERT_GT(l.start, previousEnd) << "trial " << trial << " seed 11";
            ASSERT_LE(l.start, l.peak);
            ASSERT_LE(l.peak, l.end);
            previousEnd = l.end;
            for (int i = l.start; i <= l.end; ++i) {
                owner[size_t(i)] = int(k);
                ASSERT_NE(v[size_t(i)], 0.0f) << "trial " << trial;
                if (i < l.peak) { ASSERT_LT(v[size_t(i)], v[size_t(l.peak)]); }
                // (The last bin of the frame closes a falling lobe even when it
                // rises above the top.)
                if (size_t(i) + 1 < v.size()) { ASSERT_LE(v[size_t(i)], v[size_t(l.peak)]); }
            }
        }
        for (size_t i = 0; i < v.size(); ++i) {
            const float prev = i ? v[i - 1] : 0.0f;
            if (v[i] > prev) { ASSERT_GE(owner[i], 0) << "bin " << i << " trial " << trial; }
        }
    }
}

}  // namespace

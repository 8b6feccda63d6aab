// The partitioned FIR's two inner loops, written once over the vector traits:
// the frequency-domain multiply-add and the head's direct form. The plain
// float instance matches sums computed in double, and the build's own
// instance (simd::Build: SSE2 where the build targets it, which is what the
// modules run) gives the same bits.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "spectral/core/partitioned_fir.h"
#include "spectral/core/simd_scalar.h"
#include "spectral/core/simd_support.h"
#include "spectral/core/spectrum_multiply_add.h"
#include "tests/common/noise.h"

namespace {

using frame_rig::noise;
using partitioned_fir_detail::HEAD_GROUP;
using partitioned_fir_detail::headOutputs;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The slot (rows re, im) and the target (rows re, im, first filled with 9)
// after one mode on one instance.
struct MacRun {
    std::vector<float> slot, target;
};

template <SpectrumMac mode, class V>
MacRun runMac(const std::vector<float>& h, const std::vector<float>& x, const std::vector<float>& slot, int count) {
    MacRun r{slot, std::vector<float>(slot.size(), 9.0f)};
    spectrum_mac_detail::multiplyAdd<mode, V>(h.data(), h.data() + count, x.data(), x.data() + count, r.slot.data(),
                                              r.slot.data() + count, r.target.data(), r.target.data() + count, count);
    return r;
}

template <SpectrumMac mode>
void checkMac(const char* name) {
    SCOPED_TRACE(name);
    for (int count : {4, 8, 20, 260}) {
        SCOPED_TRACE(::testing::Message() << "count " << count);
        const size_t n = size_t(count);
        const std::vector<float> h = noise(2 * n, 11), x = noise(2 * n, 12), slot = noise(2 * n, 13);
        const MacRun plain = runMac<mode, simd::Scalar>(h, x, slot, count);
        const MacRun build = runMac<mode, simd::Build>(h, x, slot, count);
        const bool toTarget = mode == SpectrumMac::SumIntoTarget;
        const std::vector<float>& written = toTarget ? plain.target : plain.slot;
        for (size_t k = 0; k < n; ++k) {
            // The complex product in double, then what the mode does with it.
            const double pr = double(h[k]) * x[k] - double(h[n + k]) * x[n + k];
            const double pi = double(h[k]) * x[n + k] + double(h[n + k]) * x[k];
            const double kept = mode == SpectrumMac::Assign ? 0.0 : 1.0;
            ASSERT_NEAR(written[k], kept * slot[k] + pr, 1e-6) << "entry " << k;
            ASSERT_NEAR(written[n + k], kept * slot[n + k] + pi, 1e-6) << "entry " << k;
        }
        // SumIntoTarget only reads the slot; the others leave the target alone.
        if (toTarget) {
            EXPECT_EQ(plain.slot, slot);
        } else {
            EXPECT_EQ(plain.target, std::vector<float>(2 * n, 9.0f));
        }
        for (size_t k = 0; k < 2 * n; ++k) {
            ASSERT_TRUE(sameBits(build.slot[k], plain.slot[k])) << "slot float " << k;
            ASSERT_TRUE(sameBits(build.target[k], plain.target[k])) << "target float " << k;
        }
    }
}

TEST(SpectrumMultiplyAdd, EveryModeGivesTheComplexProductsWithTheSameBitsOnEveryInstance) {
    checkMac<SpectrumMac::SumIntoTarget>("SumIntoTarget");
    checkMac<SpectrumMac::Accumulate>("Accumulate");
    checkMac<SpectrumMac::Assign>("Assign");
}

// The head over every run of outputs around its groups of sixteen and four,
// from every start within a group, for head lengths from 1 tap (odd counts
// leave one tap to the even sums) to the longest partition.
TEST(PartitionedFirHead, OutputsAreTheDirectSumsWithTheSameBitsOnEveryInstance) {
    constexpr int32_t kMaxB = partitioned_fir_detail::MAX_PARTITION;
    for (int32_t b : {1, 2, 3, 7, 16, 33, 64, kMaxB}) {
        const std::vector<float> taps = noise(size_t(b), 21, 0.5f);
        std::vector<float> headTaps(4 * size_t(b));
        for (size_t j = 0; j < size_t(b); ++j)
            for (size_t c = 0; c < 4; ++c) headTaps[4 * j + c] = taps[j];
        // x[0] is history[b]: b samples before it, a block and the slack after.
        const std::vector<float> history = noise(size_t(2 * kMaxB + HEAD_GROUP), 22);
        const std::vector<float> sums = noise(size_t(2 * kMaxB + HEAD_GROUP), 23, 0.1f);
        const float* x = history.data() + b;
        for (int32_t begin : {0, 1, 3, 5}) {
            for (int32_t count : {0, 1, 3, 4, 5, 15, 16, 17, 20, 35, 64}) {
                SCOPED_TRACE(::testing::Message() << "b " << b << ", begin " << begin << ", count " << count);
                // One float past the run, which neither instance may write.
                std::vector<float> plain(size_t(count) + 1, 7.0f), build(size_t(count) + 1, 7.0f);
                headOutputs<simd::Scalar>(headTaps.data(), b, x, sums.data(), begin, begin + count, plain.data());
                headOutputs<simd::Build>(headTaps.data(), b, x, sums.data(), begin, begin + count, build.data());
                for (int32_t i = 0; i < count; ++i) {
                    const int32_t t = begin + i;
                    double want = sums[size_t(t)], size = std::fabs(want);
                    for (int32_t j = 0; j < b; ++j) {
                        want += double(taps[size_t(j)]) * x[t - j];
                        size += std::fabs(double(taps[size_t(j)]) * x[t - j]);
                    }
                    ASSERT_NEAR(plain[size_t(i)], want, 1e-6 * size) << "output " << i;
                    ASSERT_TRUE(sameBits(build[size_t(i)], plain[size_t(i)])) << "output " << i;
                }
                ASSERT_EQ(plain[size_t(count)], 7.0f);
                ASSERT_EQ(build[size_t(count)], 7.0f);
            }
        }
    }
}

}  // namespace

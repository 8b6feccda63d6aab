// The patch runner's generated noise as a signal: uniform over
// [-amplitude, amplitude) (mean, variance, range, an even histogram),
// successive samples and other seeds uncorrelated, and the same seed giving
// the same samples whatever the block sizes it is read in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/tools/patchrun/signal_source.h"

namespace {

constexpr int32_t kSamples = 1 << 20;

std::vector<float> noise(uint32_t seed, double amplitude, int32_t count = kSamples,
                         const std::vector<int32_t>& blocks = {4096}) {
    standin::SignalDefinition s;
    s.type = "noise";
    s.seed = seed;
    s.amplitude = amplitude;
    auto source = standin::makeSignal(s, 44100.0, count);
    std::vector<float> out(static_cast<size_t>(count), 0.0f);
    for (int32_t done = 0, k = 0; done < count; ++k) {
        const int32_t n = std::min(blocks[static_cast<size_t>(k) % blocks.size()], count - done);
        source->addNext(out.data() + done, n);
        done += n;
    }
    return out;
}

double correlation(const float* a, const float* b, size_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return ab / std::sqrt(aa * bb);
}

struct Case {
    uint32_t seed;
    double amplitude;
};

class Noise : public ::testing::TestWithParam<Case> {};

TEST_P(Noise, IsUniformOverTheAmplitude) {
    const auto [seed, amplitude] = GetParam();
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<float> x = noise(seed, amplitude);
    const double n = kSamples;
    double sum = 0, squares = 0;
    float low = x[0], high = x[0];
    std::vector<int64_t> histogram(64, 0);
    for (const float v : x) {
        sum += v;
        squares += double(v) * v;
        low = std::min(low, v);
        high = std::max(high, v);
        const int bin = static_cast<int>(std::floor((v / amplitude + 1.0) * 32.0));
        ++histogram[static_cast<size_t>(std::clamp(bin, 0, 63))];
    }
    // Mean 0 (standard error a / sqrt(3n)); mean square a^2 / 3 (standard
    // error a^2 sqrt(4 / 45n)): both within 5 standard errors.
    EXPECT_NEAR(sum / n, 0.0, 5.0 * amplitude / std::sqrt(3.0 * n));
    EXPECT_NEAR(squares / n, amplitude * amplitude / 3.0, 5.0 * amplitude * amplitude * std::sqrt(4.0 / 45.0 / n));
    // Within the amplitude (as a float) and reaching both ends of it.
    const float limit = static_cast<float>(amplitude);
    EXPECT_GE(low, -limit);
    EXPECT_LE(high, limit);
    EXPECT_LT(low, -0.9999 * amplitude);
    EXPECT_GT(high, 0.9999 * amplitude);
    // Chi-square of 64 equal bins (63 degrees of freedom): above 120 has a
    // probability under 1e-5 for a uniform source.
    double chi2 = 0;
    for (const int64_t count : histogram) chi2 += std::pow(double(count) - n / 64, 2) / (n / 64);
    EXPECT_LT(chi2, 120.0);
    // Successive samples, and samples 1 and 2 apart, uncorrelated (standard error 1 / sqrt(n)).
    for (const size_t lag : {size_t(1), size_t(2)})
        EXPECT_LT(std::abs(correlation(x.data(), x.data() + lag, x.size() - lag)), 5.0 / std::sqrt(n)) << "lag " << lag;
}

TEST_P(Noise, OtherSeedsAreUncorrelated) {
    const auto [seed, amplitude] = GetParam();
    const std::vector<float> x = noise(seed, amplitude);
    for (const uint32_t other : {seed + 1, seed ^ 0x80000000u, seed + 0x10000u}) {
        const std::vector<float> y = noise(other, amplitude);
        EXPECT_LT(std::abs(correlation(x.data(), y.data(), x.size())), 5.0 / std::sqrt(double(kSamples)))
            << "seeds " << seed << " and " << other;
    }
}

TEST_P(Noise, SameSeedSameSamplesInAnyBlockSizes) {
    const auto [seed, amplitude] = GetParam();
    const std::vector<float> whole = noise(seed, amplitude, 100000, {100000});
    EXPECT_EQ(noise(seed, amplitude, 100000, {1, 17, 2027, 512, 3}), whole);
    // The source adds to what the buffer holds.
    standin::SignalDefinition s;
    s.type = "noise";
    s.seed = seed;
    s.amplitude = amplitude;
    auto source = standin::makeSignal(s, 44100.0, 100);
    std::vector<float> held(100, 0.25f);
    source->addNext(held.data(), 100);
    for (size_t i = 0; i < held.size(); ++i) ASSERT_EQ(held[i], 0.25f + whole[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(SeedsAndAmplitudes, Noise,
                         ::testing::Values(Case{1, 0.5}, Case{0, 1.0}, Case{7, 0.05}, Case{4294967295u, 0.001},
                                           Case{123456789, 2.0}),
                         [](const auto& info) { return "seed" + std::to_string(info.param.seed); });

// The first samples of two seeds, exactly, as an implementation of the same
// generator written apart from this one (xoshiro128+ seeded by splitmix64,
// in arbitrary-precision integers, the product rounded to a float) gives
// them: the sequence is the same on every platform and compiler, so a patch
// with noise renders the same file everywhere. They change only with a
// deliberate change of the generator (and the demo's noise with them).
TEST(NoiseSequence, IsFixedAcrossPlatforms) {
    EXPECT_EQ(noise(1, 0.5, 4, {4}), (std::vector<float>{-0x1.c090bp-3f, 0x1.9f333p-3f, 0x1.f822dp-2f, -0x1.07436p-4f}));
    EXPECT_EQ(noise(4294967295u, 0.1, 2, {2}), (std::vector<float>{-0x1.62fa5ap-4f, -0x1.5f0b94p-5f}));
}

}  // namespace

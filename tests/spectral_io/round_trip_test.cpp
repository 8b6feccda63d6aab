// Audio2FFT -> FFT2Audio in a stand-in host patch: with the window on, the
// output is the input delayed by N samples, within the window-sum error of
// the two windows, once `overlap` frames meet at every sample, in blocks of
// one size or of random sizes.
#include <cmath>
#include <random>
#include <vector>

#include "host/factory/patch.h"
#include "plugin_framework/wire/result_codes.h"
#include "spectral_io_fixture.h"
#include "tests/common/block_sizes.h"

using namespace spectral_io;

namespace {

struct ChainCase {
    int n;
    int overlap;
    int32_t block;  // 0: random sizes 1..700 (BlockSizes)
};

class RoundTrip : public ::testing::TestWithParam<ChainCase> {};

TEST_P(RoundTrip, OutputIsInputDelayedByN) {
    const ChainCase c = GetParam();
    const unsigned seed = 1234u + static_cast<unsigned>(c.n + c.overlap);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const int64_t total = 4 * int64_t(c.n) + 3 * (c.block > 0 ? c.block : 700);
    std::vector<float> x(static_cast<size_t>(total));
    for (auto& v : x) v = noise(rng);

    standin::Patch patch(pack());
    const int a = patch.add("Audio2FFT");
    const int b = patch.add("FFT2Audio");
    patch.connect(a, "Spectrum Out", b, "Spectrum In");
    patch.setValue(a, "FFT Size", standin::encodePinValue(gmpi::DT_CHOICE, std::to_string(sizeIndexFor(c.n))));
    patch.setValue(a, "Overlap", standin::encodePinValue(gmpi::DT_CHOICE, std::to_string(overlapIndexFor(c.overlap))));
    size_t fed = 0;
    patch.feed(a, "Audio In", [&](float* out, int32_t n) {
        for (int32_t i = 0; i < n; ++i) out[i] = fed < x.size() ? x[fed++] : 0.0f;
    });
    frame_rig::BlockSizes sizes =
        c.block > 0 ? frame_rig::BlockSizes::fixed(c.block) : frame_rig::BlockSizes::random(seed, 700);
    std::vector<float> y;
    std::vector<int64_t> blockStarts;
    while (static_cast<int64_t>(y.size()) < total) {
        const int32_t block = sizes.next();
        blockStarts.push_back(static_cast<int64_t>(y.size()));
        patch.run(block);
        const float* out = patch.audio(b, "Audio Out");
        y.insert(y.end(), out, out + block);
    }

    const double bound = windowSumError(c.n, c.overlap);
    double worstRatio = 0.0;
    for (int64_t t = 2 * int64_t(c.n); t < total; ++t) {
        const double in = x[size_t(t - c.n)];
        const double err = std::fabs(y[size_t(t)] - in);
        ASSERT_LE(err, bound * std::fabs(in) + 2e-5) << "t " << t << " seed " << seed;
        if (std::fabs(in) > 0.1) worstRatio = std::max(worstRatio, err / std::fabs(in));
    }
    // The error is the window sum's, not something smaller by luck.
    EXPECT_GT(worstRatio, 0.5 * bound) << "seed " << seed;
    EXPECT_EQ(patch.object(a).guardViolations(), 0);
    EXPECT_EQ(patch.object(b).guardViolations(), 0);

    // The output streams from the first frame and never stops while frames come.
    const auto s = patch.object(b).records(standin::HostRecord::Streaming, "Audio Out");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].streaming, 1);
    EXPECT_EQ(blockStarts.at(size_t(s[0].block)) + s[0].blockPosition, c.n);
}

INSTANTIATE_TEST_SUITE_P(Overlaps, RoundTrip,
                         ::testing::Values(ChainCase{1024, 2, 256}, ChainCase{1024, 4, 100}, ChainCase{1024, 8, 1000},
                                           ChainCase{256, 2, 64}, ChainCase{256, 4, 17}, ChainCase{256, 8, 256},
                                           ChainCase{16384, 2, 4096}, ChainCase{16384, 4, 2027},
                                           ChainCase{16384, 8, 8192}, ChainCase{256, 2, 0}, ChainCase{1024, 4, 0},
                                           ChainCase{4096, 8, 0}),
                         [](const auto& info) {
                             return "N" + std::to_string(info.param.n) + "_overlap" + std::to_string(info.param.overlap) +
                                    (info.param.block > 0 ? "" : "_randomBlocks");
                         });

// At N = 1024 the error stays within the figures quoted for the chain:
// about 0.3 %, 0.15 % and 0.1 % for overlaps 2, 4 and 8.
TEST(RoundTripBound, WindowSumErrorAtN1024) {
    EXPECT_LT(windowSumError(1024, 2), 0.0031);
    EXPECT_LT(windowSumError(1024, 4), 0.0016);
    EXPECT_LT(windowSumError(1024, 8), 0.0011);
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "host/factory/patch.h"
#include "tests/common/frame_rig.h"

using namespace frame_rig;

namespace {

struct ChainCase {
    int32_t sizeIndex, overlapIndex;
};
std::ostream& operator<<(std::ostream& os, const ChainCase& c) {
    return os << "N " << (256 << c.sizeIndex) << " overlap " << (2 << c.overlapIndex);
}

class Chain : public ::testing::TestWithParam<ChainCase> {};

// Dbg2's bin 20, windowed on the bins by VirtWin and resynthesised by
// FFT2Audio, is the time-domain product -0.5*cos(2*pi*20*t/N) * (1 - cos(2*pi*t/N))
// per frame; overlap-added through the synthesis window it becomes a steady
// -0.5*cos(2*pi*20*t/N), t counted from Dbg2's first frame, within 0.1 % of
// its amplitude from N 1024 on (the synthesis window spans N - 1 intervals,
// the bin window N, so smaller frames sum a little less evenly).
TEST_P(Chain, Dbg2ThroughVirtWinIsASteadyCosine) {
    const ChainCase c = GetParam();
    const int n = 256 << c.sizeIndex;
    standin::Patch patch(pack());
    const int32_t source = patch.add("Dbg2");
    const int32_t window = patch.add("VirtWin");
    const int32_t out = patch.add("FFT2Audio");
    patch.connect(source, "Spectrum Out", window, "Spectrum In");
    patch.connect(window, "Spectrum Out", out, "Spectrum In");
    patch.object(source).setInt("FFT Size", c.sizeIndex);
    patch.object(source).setInt("Overlap", c.overlapIndex);

    const int32_t block = 1000;
    double worst = 0;
    int64_t checked = 0;
    for (int64_t t0 = 0; t0 < 4 * n; t0 += block) {
        patch.run(block);
        const float* y = patch.audio(out, "Audio Out");
        for (int32_t i = 0; i < block; ++i) {
            const int64_t t = t0 + i;
            if (t < 2 * n) continue;  // the overlap is known from the second frame on
            const double want = -0.5 * std::cos(2 * M_PI * 20.0 * static_cast<double>(t % n) / n);
            worst = std::max(worst, std::abs(y[i] - want));
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
    EXPECT_LT(worst, 0.001 * 0.5);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Chain,
                         ::testing::Values(ChainCase{2, 1}, ChainCase{2, 2}, ChainCase{3, 1}, ChainCase{4, 0},
                                           ChainCase{4, 1}, ChainCase{6, 2}));

}  // namespace

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "tests/common/frame_rig.h"

using namespace frame_rig;
using standin::DspInstance;
using standin::HostRecord;

namespace {


struct Dbg2Case {
    int32_t sizeIndex, overlapIndex;
    int n, hop;
};
std::ostream& operator<<(std::ostream& os, const Dbg2Case& c) { return os << "N " << c.n << " hop " << c.hop; }

class Dbg2Grid : public ::testing::TestWithParam<Dbg2Case> {};

// Frames of N/2 + 1 bins leave every hop at the exact sample, with only bin 20
// set: (-0.5, 0) throughout for overlaps 2 and 4, alternating sign for 8 (half
// a turn per hop). Odd block sizes put the hop ends anywhere in a block.
TEST_P(Dbg2Grid, FramesEveryHopWithOnlyBin20) {
    const Dbg2Case c = GetParam();
    DspInstance dbg(pack(), "Dbg2");
    dbg.setInt("FFT Size", c.sizeIndex);
    dbg.setInt("Overlap", c.overlapIndex);
    Timeline timeline(dbg);
    const int frames = 12;
    timeline.run(static_cast<int64_t>(c.hop) * frames - 1, {100, 17, 2027, 1});

    const auto outs = dbg.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(timeline.timeOf(outs[f]), static_cast<int64_t>(f) * c.hop);
        ASSERT_EQ(outs[f].bytes.size(), static_cast<size_t>(c.n / 2 + 1) * 8);
        const ComplexBins bins = complexBinsOf(outs[f].bytes);
        const float sign = c.hop * 8 == c.n && f % 2 == 1 ? -1.0f : 1.0f;
        for (size_t k = 0; k < bins.size(); ++k) {
            if (k == 20) {
                EXPECT_NEAR(bins[k].real(), -0.5f * sign, 1e-6f);
                EXPECT_NEAR(bins[k].imag(), 0.0f, 1e-6f);
            } else {
                ASSERT_EQ(bins[k], Bin(0.0f, 0.0f)) << "bin " << k;
            }
        }
    }
    EXPECT_EQ(dbg.guardViolations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Dbg2Grid,
                         ::testing::Values(Dbg2Case{2, 1, 1024, 256}, Dbg2Case{0, 2, 256, 32},
                                           Dbg2Case{0, 0, 256, 128}, Dbg2Case{6, 0, 16384, 8192},
                                           Dbg2Case{3, 2, 2048, 256}));

// A block of 100 samples with a hop of 64 sends at positions 0 and 64.
TEST(Dbg2, TwoFramesInOneBlock) {
    DspInstance dbg(pack(), "Dbg2");
    dbg.setInt("Overlap", 2);  // N 256, overlap 8: hop 32 ...
    dbg.setInt("Overlap", 1);  // ... then overlap 4 at the same time: hop 64
    dbg.run(100);
    const auto outs = dbg.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].blockPosition, 0);
    EXPECT_EQ(outs[1].blockPosition, 64);
}

// A new size in mid-stream restarts phases and hop count: the next frame goes
// out at the event's own sample, and the grid continues from there.
TEST(Dbg2, SizeChangeRestartsTheHopCount) {
    DspInstance dbg(pack(), "Dbg2");
    dbg.setInt("Overlap", 2);  // N 256, overlap 8, hop 32
    Timeline timeline(dbg);
    timeline.run(40);  // frames at 0 and 32
    dbg.setInt("FFT Size", 1, 10);  // N 512 at sample 50: hop 64
    timeline.run(200);
    const auto outs = dbg.records(HostRecord::Output, "Spectrum Out");
    const std::vector<int64_t> expected = {0, 32, 50, 114, 178};
    ASSERT_EQ(outs.size(), expected.size());
    for (size_t i = 0; i < outs.size(); ++i) {
        EXPECT_EQ(timeline.timeOf(outs[i]), expected[i]);
        EXPECT_EQ(outs[i].bytes.size(), i < 2 ? 129u * 8 : 257u * 8);
    }
    // The phase restarts too: the first frame after the change carries -0.5.
    EXPECT_NEAR(complexBinsOf(outs[2].bytes)[20].real(), -0.5f, 1e-6f);
}

// List values outside 0..6 and 0..2 are ignored: size, overlap and the hop
// grid stay as they were (no restart).
TEST(Dbg2, OutOfRangeListValuesAreIgnored) {
    DspInstance dbg(pack(), "Dbg2");
    dbg.setInt("FFT Size", 2);
    dbg.setInt("Overlap", 1);  // N 1024, hop 256
    Timeline timeline(dbg);
    timeline.run(300);
    for (int32_t bad : {7, -1, 1 << 30, INT32_MIN, INT32_MAX}) {
        dbg.setInt("FFT Size", bad, 3);
        dbg.setInt("Overlap", bad == 7 ? 3 : bad, 5);
        timeline.run(256);
    }
    const auto outs = dbg.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), static_cast<size_t>(timeline.now() / 256 + 1));
    for (size_t i = 0; i < outs.size(); ++i) {
        EXPECT_EQ(timeline.timeOf(outs[i]), static_cast<int64_t>(i) * 256);
        EXPECT_EQ(outs[i].bytes.size(), 4104u);
    }
}

// Before its pins arrive the module sends one empty frame at its first
// sample; with the size but no overlap it sends nothing; frames start at the
// event that completes the pair.
TEST(Dbg2, NothingUntilSizeAndOverlapAreKnown) {
    standin::DspOptions options;
    options.sendDefaults = false;
    DspInstance dbg(pack(), "Dbg2", options);
    Timeline timeline(dbg);
    timeline.run(500);
    dbg.setInt("FFT Size", 2, 20);
    timeline.run(3000);
    dbg.setInt("Overlap", 1, 77);
    timeline.run(600);
    const auto outs = dbg.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), 4u);
    EXPECT_EQ(timeline.timeOf(outs[0]), 0);
    EXPECT_TRUE(outs[0].bytes.empty());
    for (size_t i = 1; i < outs.size(); ++i) {
        EXPECT_EQ(timeline.timeOf(outs[i]), 3500 + 77 + static_cast<int64_t>(i - 1) * 256);
        EXPECT_EQ(outs[i].bytes.size(), 4104u);
    }
}

}  // namespace

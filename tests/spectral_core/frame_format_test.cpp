// Frame sizes, the size and overlap enumerations, the overlap estimate and
// the frame view.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "spectral/core/frame_format.h"

namespace {

TEST(FrameFormat, SizeChecks) {
    struct Case {
        int32_t size;
        bool valid;
        bool strict;
        int fftSize;  // when valid
    };
    const Case cases[] = {
        {0, false, false, 0},           // empty blob
        {8, false, false, 0},           // one bin: N = 0
        {16, false, false, 0},          // two bins: N = 2, too small
        {520, false, false, 0},         // 65 bins: N = 128, too small
        {1031, false, false, 0},        // one byte short of the smallest frame
        {1032, true, true, 256},        // 129 bins
        {1033, true, false, 256},       // 1 extra byte: passes, not strict
        {1039, true, false, 256},       // 7 extra bytes
        {1040, false, false, 0},        // 130 bins: N = 258
        {2056, true, true, 512},        // 257 bins
        {8 * 385, false, false, 0},     // N = 768, not a power of two
        {8 * 1537, false, false, 0},    // N = 3072
        {4104, true, true, 1024},
        {65544, true, true, 16384},     // the largest frame
        {65551, true, false, 16384},    // with 7 extra bytes
        {65552, false, false, 0},       // 8194 bins
        {131080, false, false, 0},      // N = 32768, beyond the frame buffers
        {-1, false, false, 0},          // taken as unsigned: huge
        {std::numeric_limits<int32_t>::min(), false, false, 0},
        {std::numeric_limits<int32_t>::max(), false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size);
        EXPECT_EQ(isValidFrameSize(c.size), c.valid);
        EXPECT_EQ(isValidFrameSizeStrict(c.size), c.strict);
        if (c.valid) {
            EXPECT_EQ(fftSizeForBins(frameBinsForSize(c.size)), c.fftSize);
            EXPECT_EQ(frameSizeForFftSize(c.fftSize), c.size - c.size % 8);
        }
    }
}

TEST(FrameFormat, EveryTransformSizeMakesAValidFrame) {
    for (int v = 0; v <= 6; ++v) {
        const int n = fftSizeForIndex(v);
        SCOPED_TRACE(::testing::Message() << "N " << n);
        EXPECT_TRUE(isValidFrameSizeStrict(frameSizeForFftSize(n)));
        EXPECT_LE(n / 2 + 1, MAX_FRAME_BINS);
    }
    EXPECT_EQ(MAX_FRAME_BINS, 8193);
    EXPECT_EQ(MAX_FRAME_FLOATS, 16386);
    EXPECT_EQ(frameSizeForFftSize(16384), MAX_FRAME_BINS * 8);
}

TEST(FrameFormat, Enumerations) {
    const int sizes[] = {0, 256, 512, 1024, 2048, 4096, 8192, 16384, 0};
    for (int v = -1; v <= 7; ++v) EXPECT_EQ(fftSizeForIndex(v), sizes[v + 1]) << "size index " << v;
    const int overlaps[] = {0, 2, 4, 8, 0};
    for (int v = -1; v <= 3; ++v) EXPECT_EQ(overlapForIndex(v), overlaps[v + 1]) << "overlap index " << v;
    EXPECT_EQ(fftSizeForIndex(std::numeric_limits<int32_t>::max()), 0);
    EXPECT_EQ(fftSizeForIndex(std::numeric_limits<int32_t>::min()), 0);
    EXPECT_EQ(overlapForIndex(32), 0);
}

TEST(FrameFormat, OverlapEstimate) {
    struct Case {
        int fftSize;
        int32_t samples;
        int expected;
    };
    const Case cases[] = {
        {1024, 256, 4}, {1024, 300, 0},  // 1024 / 300 = 3
        {1024, 512, 2}, {1024, 1024, 0},  // quotient 1
        {1024, 128, 8}, {1024, 114, 8},  // 8.98 truncates to 8
        {1024, 113, 0},                   // 9
        {1024, 342, 2}, {1024, 341, 0},   // 2.99 and 3.003
        {1024, 0, 0},                     // no samples since the previous frame
        {1024, -256, 0},
        {16384, 2048, 8}, {256, 128, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(estimateOverlap(c.fftSize, c.samples), c.expected) << c.fftSize << " / " << c.samples;
}

TEST(FrameFormat, ViewReadsBinsFromUnalignedBytes) {
    // A 256-point frame with 7 trailing bytes, placed one byte off alignment.
    constexpr int bins = 129;
    std::vector<unsigned char> storage(1 + bins * 8 + 7, 0xAB);
    unsigned char* bytes = storage.data() + 1;
    for (int k = 0; k < bins; ++k) {
        const float re = static_cast<float>(k), im = -0.5f * static_cast<float>(k);
        std::memcpy(bytes + 8 * k, &re, 4);
        std::memcpy(bytes + 8 * k + 4, &im, 4);
    }
    const SpectrumFrameView view(bytes, bins * 8 + 7);
    ASSERT_TRUE(view.isValid());
    EXPECT_EQ(view.bins(), bins);
    EXPECT_EQ(view.fftSize(), 256);
    EXPECT_EQ(view.re(5), 5.0f);
    EXPECT_EQ(view.im(128), -64.0f);

    // The copy takes exactly the bins: the trailing bytes do not reach dest.
    std::vector<float> dest(2 * bins + 2, 99.0f);
    view.copyBinsTo(dest.data());
    EXPECT_EQ(dest[2 * 128], 128.0f);
    EXPECT_EQ(dest[2 * bins], 99.0f);

    for (int32_t size : {0, 1031, 1040}) {
        const SpectrumFrameView bad(bytes, size);
        EXPECT_FALSE(bad.isValid()) << size;
        EXPECT_EQ(bad.fftSize(), 0) << size;
        bad.copyBinsTo(dest.data());  // copies nothing
    }
    EXPECT_FALSE(SpectrumFrameView(nullptr, 1032).isValid());
}

}  // namespace

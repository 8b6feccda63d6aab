// Tap placement: the vector run with folds only at the frame edges must add
// exactly what the plain tap-by-tap loop over addFoldedBin / addBinOrDrop
// adds, bit for bit (the same products, the same order into every bin),
// for placements inside the frame, across either edge, across both, and
// wholly outside it (the loops of every instruction set against the plain
// products: kernel_tap_loops_test.cpp).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "spectral/core/bin_folding.h"
#include "spectral/core/tap_placement.h"

namespace {

std::vector<Phasor> randomTaps(int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Phasor> taps(size_t(count) + 1);  // one spare, never read
    for (Phasor& t : taps) t = Phasor{u(rng), u(rng)};
    return taps;
}

// A frame with content already in it, so that the order of the additions shows.
std::vector<float> startFrame(int bins) {
    std::vector<float> frame(size_t(2 * bins));
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = 0.1f * float(i % 7) - 0.3f;
    return frame;
}

TEST(TapPlacement, EqualsThePlainLoopAtEveryEdge) {
    struct Case {
        const char* name;
        int bins;
        int first;
    };
    const Case cases[] = {
        {"inside", 129, 40},
        {"touching bin 0", 129, 0},
        {"across bin 0", 129, -5},
        {"across bin 0, one tap left inside", 129, -32},
        {"below, every tap folded", 129, -40},
        {"far below (folds still outside: dropped)", 129, -400},
        {"across the last bin", 129, 120},
        {"ending on the last bin", 129, 129 - 33},
        {"beyond, every tap folded", 129, 140},
        {"far beyond", 129, 1000},
        {"across both edges of a small frame", 20, -6},
        {"odd run length inside", 129, -4},
    };
    const std::vector<Phasor> taps = randomTaps(33, 7);
    const Phasor v{0.37f, -1.21f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool fold : {true, false}) {
            std::vector<float> want = startFrame(c.bins);
            std::vector<float> got = want;
            for (int j = 0; j < 33; ++j) {
                if (fold) {
                    addFoldedBin(want.data(), c.bins, c.first + j, multiply(taps[size_t(j)], v));
                } else {
                    addBinOrDrop(want.data(), c.bins, c.first + j, multiply(taps[size_t(j)], v));
                }
            }
            if (fold) {
                placeTapsFolded(got.data(), c.bins, c.first, taps.data(), 33, v);
            } else {
                placeTapsDropped(got.data(), c.bins, c.first, taps.data(), 33, v);
            }
            for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << (fold ? "fold" : "drop") << " float " << i;
        }
    }
}

TEST(TapPlacement, EveryRunLengthGivesThePlainProducts) {
    const std::vector<Phasor> taps = randomTaps(40, 9);
    const Phasor v{-0.83f, 0.05f};
    for (int count = 0; count <= 40; ++count) {
        std::vector<float> want = startFrame(48);
        for (int j = 0; j < count; ++j) {
            const Phasor p = multiply(taps[size_t(j)], v);
            want[size_t(2 * j)] += p.re;
            want[size_t(2 * j + 1)] += p.im;
        }
        std::vector<float> got = startFrame(48);
        addComplexTaps(got.data(), taps.data(), count, v);
        EXPECT_EQ(got, want) << "count " << count;
    }
}

}  // namespace

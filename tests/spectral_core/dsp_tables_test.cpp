// The load-time tables and their lookups: spot values, agreement with the
// closed-form mappings they stand for, and lookups at the edges (wrap, NaN,
// infinities) that must stay inside the tables.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "spectral/core/cis_table.h"
#include "spectral/core/fft_twiddle_table.h"
#include "spectral/core/level_tables.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each table interleaves cosine and sine, so entry i sits at floats 2i and 2i + 1 and stands for
// the angle 2π·i / turnEntries; every entry is checked against double cos and sin, and entry 0
// must be exactly (1, 0).
TEST(DspTables, TrigTablesHoldCosineThenSineOfTheirAngles) {
    struct Case {
        const char* name;
        const float* table;
        unsigned entries;
        double turnEntries;  // entries per full turn
    };
    const Case cases[] = {{"CisTable", cisTable(), CIS_TABLE_SIZE, 16384.0},
                          {"FftTwiddleTable", fftTwiddleTable(), FFT_TWIDDLE_COUNT, 32768.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double worst = 0.0;
        for (unsigned i = 0; i < c.entries; ++i) {
            // For example, CisTable entry 4096 gives 2π·4096 / 16384 = π/2, and twiddle entry
            // 16384 gives 2π·16384 / 32768 = π.
            const double a = 2.0 * kPi * i / c.turnEntries;
            worst = std::max(worst, std::abs(c.table[2 * i] - std::cos(a)));
            worst = std::max(worst, std::abs(c.table[2 * i + 1] - std::sin(a)));
        }
        // 5e-7 allows a few float roundings near magnitude 1.
        EXPECT_LT(worst, 5e-7);
        EXPECT_EQ(c.table[0], 1.0f);
        EXPECT_EQ(c.table[1], 0.0f);
    }
    // The twiddle table ends at a half turn: entry 16384 is (-1, 0).
    EXPECT_NEAR(fftTwiddleTable()[2 * 16384], -1.0f, 1e-7f);
    EXPECT_NEAR(fftTwiddleTable()[2 * 16384 + 1], 0.0f, 5e-7f);
    // A quarter turn: (0, 1).
    EXPECT_NEAR(cisTable()[2 * 4096], 0.0f, 5e-7f);
    EXPECT_NEAR(cisTable()[2 * 4096 + 1], 1.0f, 1e-7f);
}

// The vector passes read stage half's twiddles at offsets m and half + m,
// and, with few registers, stage 2 * half's at multiples of half further on.
TEST(DspTables, StageTwiddlesAreTheTwiddleTableByStageEachAfterTheLast) {
    const float* twiddles = fftTwiddleTable();
    // Halves double from the smallest stage to the largest, so each stage's stride below is a
    // power of two.
    for (unsigned half = FFT_STAGE_MIN_HALF; half <= FFT_STAGE_MAX_HALF; half *= 2) {
        SCOPED_TRACE(half);
        const float* stage = fftStageTwiddles(half);
        for (unsigned m = 0; m < half; ++m) {
            // A stage with half h needs angles 2π·m / (2h); in the 32768-per-turn twiddle table
            // that is entry m·(16384 / h). For example, h = 4 and m = 1 reads entry 4096, an
            // eighth of a turn. The first h floats hold the cosines and the next h the sines.
            ASSERT_EQ(stage[m], twiddles[2 * m * (16384 / half)]);
            ASSERT_EQ(stage[half + m], twiddles[2 * m * (16384 / half) + 1]);
        }
        if (half < FFT_STAGE_MAX_HALF) {
            // Stage half takes 2·half floats, so the next stage must begin right after it.
            EXPECT_EQ(fftStageTwiddles(2 * half), stage + 2 * half);
        }
    }
}

TEST(DspTables, LevelTablesFollowTheSeventyDecibelScale) {
    const float* toPosition = levelToPositionTable();
    const float* toLevel = positionToLevelTable();
    // The step of 97 samples the table across its whole range while keeping the test short.
    for (unsigned i = 0; i < LEVEL_TABLE_SIZE; i += 97) {
        SCOPED_TRACE(::testing::Message() << "entry " << i);
        // Index i stands for the value i / 65535.5, so index 131071 stands for exactly 2.
        const double v = i / 65535.5;
        // Position of amplitude v: linear below 0.001, then 1 + log10(v) * 2/7.
        const double position = v < 0.001 ? v * 1000.0 / 7.0 : 1.0 + std::log10(v) * 2.0 / 7.0;
        ASSERT_NEAR(toPosition[i], position, 2e-6);
        // Amplitude of position v: linear below 1/7, then 10^((v - 1) * 3.5).
        const double level = v < 1.0 / 7.0 ? v * 0.007 : std::pow(10.0, (v - 1.0) * 3.5);
        // The tolerance is relative, and the small absolute term keeps entries near zero from
        // needing an exact match.
        ASSERT_NEAR(toLevel[i], level, level * 4e-6 + 1e-9);
    }
}

TEST(LevelLookup, SpotValuesAndClamping) {
    struct Case {
        const char* name;
        float (*lookup)(float);
        float input;
        float expected;
        float tolerance;
    };
    // The last entries are the clamp values for inputs at or above 2.
    const float positionOfTwo = levelToPositionTable()[LEVEL_TABLE_SIZE - 1];
    const float levelOfTwo = positionToLevelTable()[LEVEL_TABLE_SIZE - 1];
    // Inputs above the range and +inf read the last entry exactly; negative inputs, −inf and NaN
    // give 0.
    const Case cases[] = {
        {"levelToPosition(1)", levelToPosition, 1.0f, 1.0f, 1e-6f},
        {"levelToPosition(0.001)", levelToPosition, 0.001f, 1.0f / 7.0f, 1e-4f},
        {"levelToPosition(0)", levelToPosition, 0.0f, 0.0f, 0.0f},
        {"levelToPosition(2)", levelToPosition, 2.0f, positionOfTwo, 0.0f},
        {"levelToPosition(above 2)", levelToPosition, 5.0f, positionOfTwo, 0.0f},
        {"levelToPosition(+inf)", levelToPosition, kInf, positionOfTwo, 0.0f},
        {"levelToPosition(negative)", levelToPosition, -0.5f, 0.0f, 0.0f},
        {"levelToPosition(-inf)", levelToPosition, -kInf, 0.0f, 0.0f},
        {"levelToPosition(NaN)", levelToPosition, kNaN, 0.0f, 0.0f},
        {"positionToLevel(1)", positionToLevel, 1.0f, 1.0f, 1e-5f},
        {"positionToLevel(0)", positionToLevel, 0.0f, 0.0f, 0.0f},
        {"positionToLevel(2)", positionToLevel, 2.0f, 3162.2776f, 0.01f},
        {"positionToLevel(above 2)", positionToLevel, 3.0f, levelOfTwo, 0.0f},
        {"positionToLevel(NaN)", positionToLevel, kNaN, 0.0f, 0.0f},
        {"positionToLevel(negative)", positionToLevel, -1.0f, 0.0f, 0.0f},
    };
    // Position of 2 is 1 + log10(2)·2/7 ≈ 1.086.
    EXPECT_NEAR(positionOfTwo, 1.0 + std::log10(2.0) * 2.0 / 7.0, 1e-6);
    for (const Case& c : cases) EXPECT_NEAR(c.lookup(c.input), c.expected, c.tolerance) << c.name;
}

TEST(LevelLookup, InterpolatesBetweenEntriesAndInvertsItself) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> dist(0.0f, 2.0f);
    for (int n = 0; n < 2000; ++n) {
        const float x = dist(generator);
        SCOPED_TRACE(::testing::Message() << "amplitude " << x);
        const float position = levelToPosition(x);
        const double exact = x < 0.001 ? x * 1000.0 / 7.0 : 1.0 + std::log10(x) * 2.0 / 7.0;
        // Agreement to 5e-6 with the closed form at random points shows the lookup interpolates
        // between entries rather than snapping to one.
        ASSERT_NEAR(position, exact, 5e-6);
        // Back through the other table: within a small fraction of a dB.
        if (x > 0.001f) {
            // A relative 2e-4 is under 0.002 dB; the round trip is checked only on the logarithmic
            // part above 0.001.
            ASSERT_NEAR(positionToLevel(position), x, x * 2e-4);
        }
    }
}

TEST(CisLookup, FollowsCosineAndSineOverOneTurn) {
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    for (int n = 0; n < 5000; ++n) {
        const float phase = dist(generator);
        // The phase is in turns: 0 to 1 covers one full circle.
        const Phasor p = cisLookup(phase);
        ASSERT_NEAR(p.re, std::cos(2.0 * kPi * phase), 1e-6) << "phase " << phase;
        ASSERT_NEAR(p.im, std::sin(2.0 * kPi * phase), 1e-6) << "phase " << phase;
    }
}

TEST(CisLookup, EdgesWrapAndNonFinitePhasesReadEntryZero) {
    struct Case {
        const char* name;
        float phase;
        float re, im;
        float tolerance;
    };
    // This is the largest float below 1, which lands in the last interval before the wrap.
    const float justBelowOne = std::nextafter(1.0f, 0.0f);
    // Phases wrap by their fractional part. −0.25 reads as 0.75, giving (0, −1). At 1e6 floats are
    // spaced 0.0625 apart, so 1e6 + 0.5 is exact and reads as a half turn. −3e30 and the largest
    // float are whole numbers, so they read as phase 0. Infinities and NaN read entry 0 exactly.
    const Case cases[] = {
        {"0", 0.0f, 1.0f, 0.0f, 0.0f},
        {"0.25", 0.25f, 0.0f, 1.0f, 1e-6f},
        {"0.5", 0.5f, -1.0f, 0.0f, 1e-6f},
        {"just below 1 (interpolates towards entry 0)", justBelowOne, 1.0f, 0.0f, 1e-6f},
        {"exactly 1 wraps to entry 0", 1.0f, 1.0f, 0.0f, 0.0f},
        {"1.25 wraps", 1.25f, 0.0f, 1.0f, 1e-6f},
        {"-0.25 wraps", -0.25f, 0.0f, -1.0f, 1e-6f},
        {"-1e-9 rounds into the last interval", -1e-9f, 1.0f, 0.0f, 1e-6f},
        {"large positive", 1.0e6f + 0.5f, -1.0f, 0.0f, 1e-6f},
        {"huge negative", -3.0e30f, 1.0f, 0.0f, 1e-6f},
        {"largest float", std::numeric_limits<float>::max(), 1.0f, 0.0f, 0.0f},
        {"+inf", kInf, 1.0f, 0.0f, 0.0f},
        {"-inf", -kInf, 1.0f, 0.0f, 0.0f},
        {"NaN", kNaN, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Phasor p = cisLookup(c.phase);
        EXPECT_NEAR(p.re, c.re, c.tolerance);
        EXPECT_NEAR(p.im, c.im, c.tolerance);
    }
    // Just below 1 the result lies between the last entry and entry 0.
    const Phasor last = cisLookup(justBelowOne);
    // The last entry's sine is just below zero, so interpolating towards entry 0 must give an
    // imaginary part between it and 0.
    EXPECT_LE(last.im, 0.0f);
    EXPECT_GE(last.im, cisTable()[2 * (CIS_TABLE_SIZE - 1) + 1]);
}

}  // namespace

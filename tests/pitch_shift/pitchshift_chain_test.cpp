// Tones through Audio2FFT -> PitchShift -> FFT2Audio: a sine comes out at the
// ratio times its frequency (the fractional algorithm exactly, the whole-bin
// one at its top bin's truncated move), at its own amplitude and steady from
// cycle to cycle, which it only is when each lobe's phase is carried
// coherently from hop to hop; two tones move together; ratio 1 gives the
// input back.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/common/tone_chain.h"

namespace {

using namespace tone_chain;

struct PitchCase {
    int algorithm;
    double ratio;
    int n;
    int overlap;
};

float pitchSample(double ratio) { return float(std::log2(ratio) / 10.0); }

std::vector<float> transpose(const PitchCase& c, const std::function<double(int64_t)>& signal, int64_t samples) {
    Chain chain;
    chain.n = c.n;
    chain.overlap = c.overlap;
    chain.samples = samples;
    int32_t guards = 0;
    auto y = render("PitchShift", 3, chain, signal,
                    [&](standin::Patch& p, int32_t m) {
                        feedConstant(p, m, 1, pitchSample(c.ratio));
                        p.setValue(m, 2, standin::encodePinValue(gmpi::DT_CHOICE, std::to_string(c.algorithm)));
                    },
                    &guards);
    EXPECT_EQ(guards, 0);
    return y;
}

class PitchShiftChain : public ::testing::TestWithParam<PitchCase> {};

TEST_P(PitchShiftChain, SineComesOutAtTheRatioAndSteady) {
    const PitchCase c = GetParam();
    const double f = 1000.0;
    const auto y = transpose(c, sine(f, 0.5), 4 * c.n + 16384);
    const double binHz = kRate / c.n;
    double expected = f * c.ratio;
    if (c.algorithm == 0) {
        const double top = std::floor(f / binHz + 0.5);
        expected = f + (std::trunc(float(top) * float(c.ratio)) - top) * binHz;
    }
    const size_t from = size_t(3 * c.n), to = y.size();
    EXPECT_NEAR(zeroCrossingFrequency(y, from, to), expected, 0.1);
    const PeakRange peaks = cyclePeaks(y, from, to);
    EXPECT_NEAR(peaks.highest, 0.5, 0.03);
    EXPECT_GT(peaks.lowest, 0.95 * peaks.highest);
}

INSTANTIATE_TEST_SUITE_P(Ratios, PitchShiftChain,
                         ::testing::Values(PitchCase{0, 1.5, 2048, 4}, PitchCase{1, 1.5, 2048, 4},
                                           PitchCase{0, 0.75, 2048, 4}, PitchCase{1, 0.75, 2048, 4},
                                           PitchCase{1, 1.2, 2048, 2}, PitchCase{1, 1.2, 2048, 8},
                                           PitchCase{1, 3.0, 1024, 4}, PitchCase{0, 2.0, 1024, 8},
                                           PitchCase{1, 0.3, 4096, 4}),
                         [](const auto& info) {
                             return "alg" + std::to_string(info.param.algorithm) + "_ratio" +
                                    std::to_string(int(info.param.ratio * 100)) + "_N" + std::to_string(info.param.n) +
                                    "_overlap" + std::to_string(info.param.overlap);
                         });

TEST(PitchShiftChain, TwoTonesMoveTogether) {
    const PitchCase c{1, 1.25, 2048, 4};
    const auto y = transpose(c, [](int64_t t) { return sine(440.0, 0.25)(t) + sine(1000.0, 0.25)(t); }, 4 * 2048 + 16384);
    const size_t from = 3 * 2048;
    EXPECT_NEAR(toneAmplitude(y, from, 16384, 550.0), 0.25, 0.02);
    EXPECT_NEAR(toneAmplitude(y, from, 16384, 1250.0), 0.25, 0.02);
    EXPECT_LT(toneAmplitude(y, from, 16384, 440.0), 0.01);
    EXPECT_LT(toneAmplitude(y, from, 16384, 1000.0), 0.01);
}

// Ratio 1 moves every lobe by 0 bins: the chain is the plain round trip, the
// input delayed by N within the windows' error.
TEST(PitchShiftChain, RatioOneGivesTheInputBack) {
    for (int algorithm : {0, 1}) {
        SCOPED_TRACE(algorithm);
        std::mt19937 rng(21);
        std::uniform_real_distribution<float> u(-0.5f, 0.5f);
        std::vector<float> x(size_t(1024 * 8));
        for (auto& v : x) v = u(rng);
        const auto y = transpose({algorithm, 1.0, 1024, 4},
                                 [&](int64_t t) { return t < int64_t(x.size()) ? double(x[size_t(t)]) : 0.0; },
                                 int64_t(x.size()));
        for (size_t t = 2 * 1024; t < x.size(); ++t) ASSERT_NEAR(y[t], x[t - 1024], 0.01) << "t " << t << " seed 21";
    }
}

}  // namespace

// A 1000 Hz sine through Audio2FFT -> FreqShift -> FFT2Audio, shifted by
// 100 Hz: it comes out at 1100 Hz in the fractional and analytic modes and at
// the truncated whole-bin shift in mode 0, at its own amplitude and steady
// from cycle to cycle (a missing or wrong per-frame phase turn would make the
// overlapping frames beat at the hop rate).
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "tests/common/tone_chain.h"

namespace {

using namespace tone_chain;

struct ShiftCase {
    int mode;
    int n;
    int overlap;
};

class FreqShiftChain : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(FreqShiftChain, SineComesOutShiftedAndSteady) {
    const ShiftCase c = GetParam();
    Chain chain;
    chain.n = c.n;
    chain.overlap = c.overlap;
    chain.samples = 4 * c.n + 16384;
    int32_t guards = 0;
    const auto y = render("FreqShift", "Spectrum Out", chain, sine(1000.0, 0.5),
                          [&](standin::Patch& p, int32_t m) {
                              feedConstant(p, m, "Shift", 10.0f);  // 100 Hz
                              p.setValue(m, "Shift Mode",
                                         standin::encodePinValue(gmpi::DT_CHOICE, std::to_string(c.mode)));
                          },
                          &guards);
    EXPECT_EQ(guards, 0);
    const double binHz = kRate / c.n;
    const double shift = c.mode == 0 ? std::trunc(100.0 / binHz) * binHz : 100.0;
    const size_t from = size_t(3 * c.n), to = y.size();
    EXPECT_NEAR(zeroCrossingFrequency(y, from, to), 1000.0 + shift, 0.05);
    const PeakRange peaks = cyclePeaks(y, from, to);
    EXPECT_NEAR(peaks.highest, 0.5, 0.02);
    EXPECT_GT(peaks.lowest, 0.97 * peaks.highest);
}

INSTANTIATE_TEST_SUITE_P(Modes, FreqShiftChain,
                         ::testing::Values(ShiftCase{0, 1024, 2}, ShiftCase{0, 1024, 4}, ShiftCase{0, 1024, 8},
                                           ShiftCase{1, 1024, 2}, ShiftCase{1, 1024, 4}, ShiftCase{1, 1024, 8},
                                           ShiftCase{2, 1024, 2}, ShiftCase{2, 1024, 4}, ShiftCase{2, 1024, 8},
                                           ShiftCase{1, 4096, 4}, ShiftCase{2, 256, 4}),
                         [](const auto& info) {
                             return "mode" + std::to_string(info.param.mode) + "_N" + std::to_string(info.param.n) +
                                    "_overlap" + std::to_string(info.param.overlap);
                         });

// Wrap on, modes 0 and 1: a 2000 Hz sine (46.44 bins at N = 1024) shifted by
// +487.3 bins passes the top (513 bins) and re-enters at 20.44 bins (mode 0,
// which moves by the whole 487) or 20.74 bins; shifted by -487.3 it passes
// bin 0 and re-enters at 72.44 or 72.14 bins. Content that wrapped has moved
// by s -+ 513 bins and must turn by that move per hop: given the turn of s it
// sounds one bin off, weaker, and beats with its overlapping frames.
struct WrapCase {
    int mode;
    double shiftBins;
    int overlap;
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << "mode " << c.mode << ", shift " << c.shiftBins << " bins, overlap " << c.overlap;
}

class FreqShiftWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(FreqShiftWrap, WrappedSineComesOutWhereItWrappedToAndSteady) {
    const WrapCase c = GetParam();
    Chain chain;
    chain.overlap = c.overlap;
    chain.samples = 4 * chain.n + 16384;
    const double binHz = kRate / chain.n;
    const double inHz = 2000.0;
    const auto y = render("FreqShift", "Spectrum Out", chain, sine(inHz, 0.5), [&](standin::Patch& p, int32_t m) {
        feedConstant(p, m, "Shift", float(c.shiftBins * binHz / 10.0));
        p.setValue(m, "Shift Mode", standin::encodePinValue(gmpi::DT_CHOICE, std::to_string(c.mode)));
        p.setValue(m, "Wrap", standin::encodePinValue(gmpi::DT_BYTE, "true"));
    });
    const int bins = chain.n / 2 + 1;
    const double moved = (c.mode == 0 ? std::trunc(c.shiftBins) : c.shiftBins) + (c.shiftBins > 0 ? -bins : bins);
    const double outHz = inHz + moved * binHz;
    const size_t from = size_t(3 * chain.n), to = y.size();
    EXPECT_NEAR(zeroCrossingFrequency(y, from, to), outHz, 0.2);
    EXPECT_NEAR(toneAmplitude(y, from, to - from, outHz), 0.5, 0.01);
    const PeakRange local = localAmplitudes(y, from, to, outHz);
    EXPECT_GT(local.lowest, 0.49);
    EXPECT_LT(local.highest, 0.51);
}

INSTANTIATE_TEST_SUITE_P(UpAndDown, FreqShiftWrap,
                         ::testing::Values(WrapCase{0, 487.3, 2}, WrapCase{0, 487.3, 4}, WrapCase{0, 487.3, 8},
                                           WrapCase{1, 487.3, 2}, WrapCase{1, 487.3, 4}, WrapCase{1, 487.3, 8},
                                           WrapCase{0, -487.3, 2}, WrapCase{0, -487.3, 4}, WrapCase{0, -487.3, 8},
                                           WrapCase{1, -487.3, 2}, WrapCase{1, -487.3, 4}, WrapCase{1, -487.3, 8}),
                         [](const auto& info) {
                             return "mode" + std::to_string(info.param.mode) +
                                    (info.param.shiftBins > 0 ? "_up" : "_down") + "_overlap" +
                                    std::to_string(info.param.overlap);
                         });

// A shift down past 0 Hz comes back mirrored in the analytic mode: 300 Hz
// shifted by -500 Hz sounds at 200 Hz.
TEST(FreqShiftChain, AnalyticShiftFoldsBelowZeroHz) {
    Chain chain;
    chain.samples = 4 * chain.n + 16384;
    const auto y = render("FreqShift", "Spectrum Out", chain, sine(300.0, 0.5), [&](standin::Patch& p, int32_t m) {
        feedConstant(p, m, "Shift", -50.0f);
        p.setValue(m, "Shift Mode", standin::encodePinValue(gmpi::DT_CHOICE, "2"));
    });
    const size_t from = size_t(3 * chain.n);
    EXPECT_NEAR(toneAmplitude(y, from, 16384, 200.0), 0.5, 0.03);
    EXPECT_LT(toneAmplitude(y, from, 16384, 300.0), 0.01);
}

}  // namespace

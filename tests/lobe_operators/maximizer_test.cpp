// Maximizer through the stand-in host: lobes above the threshold brought to
// the target level, blended by the amount, in volts or dB.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/common/frame_rig.h"

using namespace frame_rig;
using standin::DspInstance;

namespace {

// Three lobes of N = 256: [10..14] top 12 (magnitude 2), [30..32] top 31
// (0.01), [60..60] top 60 (0.5). The tops are real, so their powers are
// exact; the other bins are turned by a phase.
struct Lobe {
    int start, top, end;
    float topMagnitude;
};
const std::vector<Lobe> kLobes = {{10, 12, 14, 2.0f}, {30, 31, 32, 0.01f}, {60, 60, 60, 0.5f}};

Bins lobeFrame() {
    Bins f = zeroBins(256);
    for (const Lobe& l : kLobes)
        for (int k = l.start; k <= l.end; ++k) {
            const float m = l.topMagnitude / static_cast<float>(1 + std::abs(k - l.top));
            f[2 * k] = k == l.top ? m : 0.6f * m;
            f[2 * k + 1] = k == l.top ? 0.0f : -0.8f * m;
        }
    return f;
}

Bins process(DspInstance& m, const Bins& frame) { return binsOf(sendFrame(m, "Spectrum In", frameBytes(frame), 1, 16).at(0).bytes); }

// Each lobe's gain, from the output's top against the input's; the lobe's
// shape and phase must be kept (one gain for the whole lobe) and bins
// outside the lobes stay 0.
std::vector<double> lobeGains(const Bins& in, const Bins& out) {
    std::vector<double> gains;
    std::vector<bool> inLobe(129, false);
    for (const Lobe& l : kLobes) {
        const double g = out[2 * l.top] / in[2 * l.top];
        for (int k = l.start; k <= l.end; ++k) {
            inLobe[size_t(k)] = true;
            EXPECT_NEAR(out[2 * k], g * in[2 * k], 1e-6 * std::fabs(g * in[2 * k]) + 1e-12) << "bin " << k;
            EXPECT_NEAR(out[2 * k + 1], g * in[2 * k + 1], 1e-6 * std::fabs(g * in[2 * k + 1]) + 1e-12) << "bin " << k;
        }
        gains.push_back(g);
    }
    for (int k = 0; k < 129; ++k)
        if (!inLobe[size_t(k)]) {
            EXPECT_EQ(out[2 * k], 0.0f) << "bin " << k;
        }
    return gains;
}

struct GainCase {
    const char* name;
    int32_t unit;
    float threshold, target, amount;
    std::vector<double> topsAfter;  // each lobe's top magnitude afterwards
};

class MaximizerGains : public ::testing::TestWithParam<GainCase> {};

TEST_P(MaximizerGains, BringsLoudLobesToTheTarget) {
    const GainCase& c = GetParam();
    DspInstance m(pack(), "Maximizer");
    m.setInt("Unit", c.unit);
    m.setFloat("Threshold", c.threshold);
    m.setFloat("Target", c.target);
    m.setFloat("Amount", c.amount);
    const Bins in = lobeFrame();
    const std::vector<double> gains = lobeGains(in, process(m, in));
    for (size_t l = 0; l < kLobes.size(); ++l)
        EXPECT_NEAR(gains[l] * kLobes[l].topMagnitude, c.topsAfter[l], 1e-5 * c.topsAfter[l]) << "lobe " << l;
}

const float kNan = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, MaximizerGains,
    ::testing::Values(
        // Volts: 10 V = magnitude 1; threshold 0 scales every lobe.
        GainCase{"VoltsFullAmount", 0, 0.0f, 10.0f, 10.0f, {1.0, 1.0, 1.0}},
        // Threshold 1 V = magnitude 0.1: the 0.01 lobe passes.
        GainCase{"VoltsThreshold", 0, 1.0f, 10.0f, 10.0f, {1.0, 0.01, 1.0}},
        // Amount 0: gain 1 everywhere.
        GainCase{"NoAmount", 0, 0.0f, 10.0f, 0.0f, {2.0, 0.01, 0.5}},
        // Half the correction: gain = 0.5 * target / top + 0.5.
        GainCase{"HalfAmount", 0, 0.0f, 10.0f, 5.0f, {1.5, 0.505, 0.75}},
        // Amount clamped to 0..10 V; NaN counts as 10.
        GainCase{"AmountAboveRange", 0, 0.0f, 10.0f, 25.0f, {1.0, 1.0, 1.0}},
        GainCase{"AmountBelowRange", 0, 0.0f, 10.0f, -3.0f, {2.0, 0.01, 0.5}},
        GainCase{"AmountNaN", 0, 0.0f, 10.0f, kNan, {1.0, 1.0, 1.0}},
        // dB: threshold -30 dB (power 1e-3) passes the 0.01 lobe (power
        // 1e-4); target -6 dB.
        GainCase{"Decibels", 1, -30.0f, -6.0f, 10.0f, {0.501187, 0.01, 0.501187}},
        // A lobe whose top power equals the threshold is not above it: 0.5
        // in volts is 5 V.
        GainCase{"ThresholdIsStrict", 0, 5.0f, 10.0f, 10.0f, {1.0, 0.01, 0.5}}),
    [](const ::testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

// Switching the unit recomputes both levels from the pins' last values:
// threshold 20 and target 5 are magnitudes 2 and 0.5 in volts, but 20 dB
// (magnitude 10) and 5 dB (1.778) in dB.
TEST(Maximizer, UnitSwitchRecomputesBothLevels) {
    DspInstance m(pack(), "Maximizer");
    m.setFloat("Threshold", 1.0f);
    m.setFloat("Target", 5.0f);
    m.setFloat("Amount", 10.0f);
    const Bins in = lobeFrame();
    std::vector<double> g = lobeGains(in, process(m, in));
    EXPECT_NEAR(g[0] * 2.0, 0.5, 1e-6);
    m.setInt("Unit", 1);
    g = lobeGains(in, process(m, in));
    EXPECT_NEAR(g[0] * 2.0, std::pow(10.0, 0.25), 1e-5);  // 0 dB threshold: only the top lobe
    EXPECT_NEAR(g[2], 1.0, 1e-7);
    m.setFloat("Threshold", 20.0f);
    EXPECT_NEAR(lobeGains(in, process(m, in))[0], 1.0, 1e-7);  // 20 dB: nothing is that loud
    m.setInt("Unit", 0);
    EXPECT_NEAR(lobeGains(in, process(m, in))[0], 1.0, 1e-7);  // 20 V = magnitude 2: not above it
}

// An all-zero frame gives an all-zero frame; the output keeps the input's
// byte count with its trailing bytes zero; invalid frames send nothing.
TEST(Maximizer, ZeroAndOddFrames) {
    DspInstance m(pack(), "Maximizer");
    EXPECT_EQ(process(m, zeroBins(512)), zeroBins(512));
    const auto sent = sendFrame(m, "Spectrum In", frameBytes(lobeFrame(), 6), 1, 16);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].bytes.size(), 129u * 8 + 6);
    for (size_t i = 129 * 8; i < sent[0].bytes.size(); ++i) EXPECT_EQ(sent[0].bytes[i], 0);
    for (size_t bad : {0u, 1031u, 1040u}) EXPECT_TRUE(sendFrame(m, "Spectrum In", randomBytes(bad, 2), 1, 16).empty());
}

}  // namespace

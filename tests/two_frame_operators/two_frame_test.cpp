#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "tests/common/frame_rig.h"

using namespace frame_rig;
using standin::DspInstance;
using standin::HostRecord;

namespace {

// Random bins of a frame of transform size n, from a fixed seed.
ComplexBins randomBins(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    ComplexBins bins = zeroComplexBins(n);
    for (Bin& b : bins) b = Bin(u(rng), u(rng));
    return bins;
}

void expectBinsNear(const ComplexBins& got, const ComplexBins& want, float tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_NEAR(got[k].real(), want[k].real(), tolerance) << "bin " << k;
        EXPECT_NEAR(got[k].imag(), want[k].imag(), tolerance) << "bin " << k;
    }
}

// The 0..7 bytes after the last whole bin of an output.
std::vector<uint8_t> tailOf(const std::vector<uint8_t>& bytes) {
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 8 * 8), bytes.end());
}

// ---------------------------------------------------------------- Mult


TEST(Mult, ProductOfTwoFramesBinByBin) {
    const ComplexBins a = randomBins(512, 1), b = randomBins(512, 2);
    DspInstance mult(pack(), "Mult");
    mult.setValue("Spectrum In A", frameBytes(a), 7);
    mult.setValue("Spectrum In B", frameBytes(b), 7);
    mult.run(16);
    const auto outs = mult.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].blockPosition, 7);
    ComplexBins want(a.size());
    for (size_t k = 0; k < a.size(); ++k) want[k] = a[k] * b[k];
    expectBinsNear(complexBinsOf(outs[0].bytes), want, 1e-5f);

    // i * i = -1, the hand-made case.
    ComplexBins j = zeroComplexBins(256);
    j[3] = Bin(0.0f, 1.0f);
    mult.setValue("Spectrum In A", frameBytes(j));
    mult.setValue("Spectrum In B", frameBytes(j));
    mult.run(16);
    const ComplexBins product = complexBinsOf(mult.records(HostRecord::Output, "Spectrum Out").back().bytes);
    ComplexBins square = zeroComplexBins(256);
    square[3] = Bin(-1.0f, 0.0f);
    EXPECT_EQ(product, square);
}

// A frame alone at its time stamp multiplies a missing frame: the result is
// all zeros of its byte size. The other input's earlier frame is not reused.
// A lone frame must pass the size check like any other.
TEST(Mult, LoneFrameGivesZerosOfItsSize) {
    DspInstance mult(pack(), "Mult");
    mult.setValue("Spectrum In A", frameBytes(randomBins(256, 3)), 0);
    mult.setValue("Spectrum In B", frameBytes(randomBins(256, 4), 1), 5);  // 1033 bytes, later
    mult.setValue("Spectrum In A", std::vector<uint8_t>(1031, 0x11), 8);   // lone and too short: nothing
    mult.setValue("Spectrum In B", std::vector<uint8_t>(1040, 0x11), 9);   // lone, N 258: nothing
    mult.run(16);
    const auto outs = mult.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), 2u);
    EXPECT_EQ(outs[0].blockPosition, 0);
    EXPECT_EQ(outs[0].bytes, std::vector<uint8_t>(1032, 0));
    EXPECT_EQ(outs[1].blockPosition, 5);
    EXPECT_EQ(outs[1].bytes, std::vector<uint8_t>(1033, 0));
}

TEST(Mult, UnequalSizesGiveNothing) {
    DspInstance mult(pack(), "Mult");
    mult.setValue("Spectrum In A", frameBytes(randomBins(256, 5)));
    mult.setValue("Spectrum In B", frameBytes(randomBins(512, 6)));
    mult.setValue("Spectrum In A", frameBytes(randomBins(256, 5), 1), 3);  // 1033 against 1032
    mult.setValue("Spectrum In B", frameBytes(randomBins(256, 6)), 3);
    mult.run(16);
    EXPECT_TRUE(mult.records(HostRecord::Output, "Spectrum Out").empty());
}

// ---------------------------------------------------------------- Mixer


ComplexBins scaled(const ComplexBins& a, float fa, const ComplexBins& b, float fb) {
    ComplexBins out(std::max(a.size(), b.size()));
    for (size_t k = 0; k < out.size(); ++k) out[k] = (k < a.size() ? a[k] * fa : Bin()) + (k < b.size() ? b[k] * fb : Bin());
    return out;
}

struct MixCase {
    const char* what;
    int32_t law;
    float gainA, gainB;
    float factorA, factorB;  // independent of the module: the law's formula
};

class MixerLaw : public ::testing::TestWithParam<MixCase> {};

// Position law: the level of display position g, 10^((g - 1) * 3.5) above
// 1/7 and g * 0.007 below it; negative gains mirror it.
TEST_P(MixerLaw, FactorsFollowTheGainLaw) {
    const MixCase c = GetParam();
    const ComplexBins a = randomBins(256, 10), b = randomBins(256, 11);
    DspInstance mixer(pack(), "Mixer");
    std::fill(mixer.audio("Gain A"), mixer.audio("Gain A") + 64, c.gainA);
    std::fill(mixer.audio("Gain B"), mixer.audio("Gain B") + 64, c.gainB);
    mixer.setInt("Gain Law", c.law);
    mixer.setValue("Spectrum In A", frameBytes(a), 10);
    mixer.setValue("Spectrum In B", frameBytes(b), 10);
    mixer.run(64);
    const auto outs = mixer.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), 1u);
    const ComplexBins want = scaled(a, c.factorA, b, c.factorB);
    const float tolerance = 2e-5f * std::max({1.0f, std::abs(c.factorA), std::abs(c.factorB)});
    expectBinsNear(complexBinsOf(outs[0].bytes), want, tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Laws, MixerLaw,
    ::testing::Values(MixCase{"Linear", 0, 0.5f, -0.25f, 0.5f, -0.25f},
                      MixCase{"LinearCappedAtOne", 0, 3.0f, -7.0f, 1.0f, -7.0f},
                      MixCase{"Position", 1, 1.0f, 0.5f, 1.0f, 0.017782794f},
                      MixCase{"PositionNegative", 2, -1.0f, -0.1f, -1.0f, -0.1f * 0.007f},
                      MixCase{"PositionDownToMinus3162", 1, -2.0f, -5.0f, -3162.2776f, -3162.2776f}),
    [](const ::testing::TestParamInfo<MixCase>& info) { return std::string(info.param.what); });

// A lone frame mixes with silence: only A at gain 0.5 gives A * 0.5. The
// gains are read at the frame's own sample.
TEST(Mixer, LoneFrameAndGainAtTheEventTime) {
    const ComplexBins a = randomBins(512, 12);
    DspInstance mixer(pack(), "Mixer");
    float* gain = mixer.audio("Gain A");
    for (int i = 0; i < 64; ++i) gain[i] = i < 20 ? 0.9f : 0.5f;
    std::fill(mixer.audio("Gain B"), mixer.audio("Gain B") + 64, 1.0f);
    mixer.setValue("Spectrum In A", frameBytes(a), 20);
    mixer.run(64);
    const auto outs = mixer.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(outs[0].blockPosition, 20);
    expectBinsNear(complexBinsOf(outs[0].bytes), scaled(a, 0.5f, {}, 0.0f), 1e-6f);
}

// A law change while the gain stays put takes effect at the next frame.
TEST(Mixer, LawChangeWithSteadyGain) {
    const ComplexBins a = randomBins(256, 13);
    DspInstance mixer(pack(), "Mixer");
    std::fill(mixer.audio("Gain A"), mixer.audio("Gain A") + 64, 0.5f);
    mixer.setValue("Spectrum In A", frameBytes(a), 1);
    mixer.setInt("Gain Law", 1, 2);
    mixer.setValue("Spectrum In A", frameBytes(a), 3);
    mixer.run(64);
    const auto outs = mixer.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), 2u);
    expectBinsNear(complexBinsOf(outs[0].bytes), scaled(a, 0.5f, {}, 0.0f), 1e-6f);
    expectBinsNear(complexBinsOf(outs[1].bytes), scaled(a, 0.017782794f, {}, 0.0f), 1e-6f);
}

TEST(Mixer, UnequalOrInvalidSizesGiveNothing) {
    DspInstance mixer(pack(), "Mixer");
    std::fill(mixer.audio("Gain A"), mixer.audio("Gain A") + 16, 1.0f);
    mixer.setValue("Spectrum In A", frameBytes(randomBins(256, 14)), 1);
    mixer.setValue("Spectrum In B", frameBytes(randomBins(512, 15)), 1);
    mixer.setValue("Spectrum In A", std::vector<uint8_t>(1040, 0), 2);  // N 258
    mixer.setValue("Spectrum In B", std::vector<uint8_t>(), 3);         // empty
    mixer.run(16);
    EXPECT_TRUE(mixer.records(HostRecord::Output, "Spectrum Out").empty());
}

// ---------------------------------------------------------------- ProfileSubtract


ComplexBins handMade() {
    ComplexBins bins = zeroComplexBins(256);
    bins[0] = Bin(-0.75f, 0.0f);  // only a negative real part
    bins[1] = Bin(3.0f, 4.0f);
    bins[2] = Bin(0.0f, -2.0f);
    bins[5] = Bin(0.5f, 0.0f);
    return bins;
}

struct SubtractCase {
    float amountPercent;
    ComplexBins profile;
    ComplexBins want;
};

// Each bin's magnitude loses amount * profile magnitude, phase kept, down to
// zero. The profile is taken by magnitude for every bin, so the bin with only
// a negative real part is removed like any other.
TEST(ProfileSubtract, RemovesTheProfileByMagnitude) {
    const ComplexBins signal = handMade();
    ComplexBins halfProfile = zeroComplexBins(256);
    halfProfile[0] = Bin(0.0f, 0.5f);   // magnitude 0.5
    halfProfile[1] = Bin(-1.2f, 1.6f);  // magnitude 2
    halfProfile[2] = Bin(-9.0f, 0.0f);  // magnitude 9: more than the bin holds
    halfProfile[5] = Bin(0.1f, 0.0f);

    ComplexBins partial = zeroComplexBins(256);
    partial[0] = Bin(-0.75f * (0.75f - 0.25f) / 0.75f, 0.0f);
    partial[1] = Bin(3.0f * 4.0f / 5.0f, 4.0f * 4.0f / 5.0f);
    partial[5] = Bin(0.45f, 0.0f);

    const std::vector<SubtractCase> cases = {
        {100.0f, signal, zeroComplexBins(256)},  // the profile of the frame itself removes it all
        {50.0f, halfProfile, partial},
        {0.0f, halfProfile, signal},
        {-30.0f, halfProfile, signal},  // negative amounts remove nothing
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        DspInstance ps(pack(), "ProfileSubtract");
        ps.setFloat("Amount (%)", cases[i].amountPercent);
        ps.setValue("Profile In", frameBytes(cases[i].profile));
        ps.setValue("Spectrum In", frameBytes(signal), 4);
        ps.run(16);
        const auto outs = ps.records(HostRecord::Output, "Spectrum Out");
        ASSERT_EQ(outs.size(), 1u);
        EXPECT_EQ(outs[0].blockPosition, 4);
        expectBinsNear(complexBinsOf(outs[0].bytes), cases[i].want, 1e-6f);
    }
}

// Without a matching profile a frame passes unchanged; blobs that are not a
// whole number of bins are ignored on both inputs (the old profile stays).
TEST(ProfileSubtract, UnmatchedFramesPassAndPartialBinsAreIgnored) {
    const ComplexBins signal = handMade();
    DspInstance ps(pack(), "ProfileSubtract");
    ps.setFloat("Amount (%)", 100.0f);
    ps.setValue("Spectrum In", frameBytes(signal), 1);                    // no profile yet: unchanged
    ps.setValue("Profile In", frameBytes(signal), 2);                 // the profile
    ps.setValue("Spectrum In", frameBytes(randomBins(512, 20)), 3);       // other bin count: unchanged
    ps.setValue("Spectrum In", frameBytes(signal, 1), 4);                 // 1033 bytes: ignored
    ps.setValue("Profile In", frameBytes(zeroComplexBins(256), 1), 5);       // 1033 bytes: ignored
    ps.setValue("Profile In", std::vector<uint8_t>(1040, 0), 6);      // N 258: ignored
    ps.setValue("Spectrum In", frameBytes(signal), 7);                    // the old profile still applies
    ps.run(16);
    const auto outs = ps.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), 3u);
    EXPECT_EQ(complexBinsOf(outs[0].bytes), signal);
    EXPECT_EQ(complexBinsOf(outs[1].bytes), randomBins(512, 20));
    EXPECT_EQ(outs[2].blockPosition, 7);
    expectBinsNear(complexBinsOf(outs[2].bytes), zeroComplexBins(256), 1e-6f);
}

// ---------------------------------------------------------------- trailing bytes

// A valid frame may carry 1 to 7 bytes after its last whole bin; outputs that
// echo its byte count send them as zeros, whatever the input held there.
TEST(TwoFrame, TrailingBytesComeOutAsZeros) {
    for (int extra : {1, 7}) {
        SCOPED_TRACE(extra);
        const ComplexBins a = randomBins(16384, 30), b = randomBins(16384, 31);
        DspInstance mult(pack(), "Mult");
        mult.setValue("Spectrum In A", frameBytes(a, extra, 0xFF));
        mult.setValue("Spectrum In B", frameBytes(b, extra, 0xFF));
        DspInstance mixer(pack(), "Mixer");
        std::fill(mixer.audio("Gain A"), mixer.audio("Gain A") + 16, 1.0f);
        mixer.setValue("Spectrum In A", frameBytes(a, extra, 0xFF));
        mixer.setValue("Spectrum In B", frameBytes(b, extra, 0xFF));
        for (DspInstance* m : {&mult, &mixer}) {
            m->run(16);
            const auto outs = m->records(HostRecord::Output);
            ASSERT_EQ(outs.size(), 1u) << m->id();
            ASSERT_EQ(outs[0].bytes.size(), 65544u + static_cast<size_t>(extra)) << m->id();
            EXPECT_EQ(tailOf(outs[0].bytes), std::vector<uint8_t>(static_cast<size_t>(extra), 0)) << m->id();
            EXPECT_EQ(m->guardViolations(), 0);
        }
    }
}

// Non-finite gains make Mixer's output non-finite only while they last.
TEST(MixerBadInput, RecoversFromNonFiniteGains) {
    const std::vector<float> kBadFloats = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                           -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f, 1.0e-45f};
    ComplexBins a = zeroComplexBins(256);
    a[7] = Bin(1.0f, -2.0f);
    DspInstance mixer(pack(), "Mixer");
    float* gain = mixer.audio("Gain A");
    for (float bad : kBadFloats) {
        std::fill(gain, gain + 16, bad);
        mixer.setValue("Spectrum In A", frameBytes(a), 1);
        mixer.run(16);
    }
    std::fill(gain, gain + 16, 0.25f);
    mixer.setValue("Spectrum In A", frameBytes(a), 1);
    mixer.run(16);
    const auto outs = mixer.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), kBadFloats.size() + 1);
    const ComplexBins last = complexBinsOf(outs.back().bytes);
    EXPECT_EQ(last[7], Bin(0.25f, -0.5f));
    EXPECT_EQ(mixer.guardViolations(), 0);
}

}  // namespace

// Amp, PhRem, VirtWin and Norm on frames sent through the stand-in host,
// checked against independent maths: power laws computed here in double, a
// direct DFT of the windowed block for VirtWin.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "tests/common/frame_rig.h"
#include "tests/common/reference_dft.h"

using namespace frame_rig;
using standin::DspInstance;

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- Amp -------------------------------------------------------------------

struct AmpCase {
    int law;       // 1 fader position, other values linear
    float gain;    // the gain sample at the frame's position
    double factor; // the expected scale, computed independently
};

class AmpLaw : public ::testing::TestWithParam<AmpCase> {};

TEST_P(AmpLaw, ScalesEveryBinByTheLawsFactor) {
    const AmpCase c = GetParam();
    DspInstance amp(pack(), "Amp");
    amp.setInt("Gain Law", c.law);
    std::fill(amp.audio("Gain"), amp.audio("Gain") + 64, c.gain);
    const Bins in = randomBins(512, 11);
    amp.setValue("Spectrum In", frameBytes(in), 10);
    const auto sent = runBlock(amp);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pinIndex, amp.pin("Spectrum Out"));
    EXPECT_EQ(sent[0].blockPosition, 10);
    const Bins out = binsOf(sent[0].bytes);
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i] * c.factor, 2e-5 * std::fabs(c.factor) + 1e-30) << "float " << i;
}

INSTANTIATE_TEST_SUITE_P(Laws, AmpLaw,
                         ::testing::Values(AmpCase{0, 0.5f, 0.5}, AmpCase{0, -2.0f, -2.0}, AmpCase{3, 7.0f, 7.0},
                                           // position: 10^((g - 1) * 3.5) up to 2, silence at or below 0
                                           AmpCase{1, 1.0f, 1.0}, AmpCase{1, 0.5f, std::pow(10.0, -1.75)},
                                           AmpCase{1, 0.0f, 0.0}, AmpCase{1, -1.0f, 0.0},
                                           AmpCase{1, 2.0f, std::pow(10.0, 3.5)},
                                           // above 2 the steeper 10^((g - 1) * 4)
                                           AmpCase{1, 2.01f, std::pow(10.0, 4.0 * (2.01f - 1.0))},
                                           AmpCase{1, 3.0f, 1e8}));

TEST(Amp, ReadsTheGainAtTheFramesPositionAndAppliesALawChangeWithAConstantGain) {
    DspInstance amp(pack(), "Amp");
    settle(amp);  // linear law by default
    const Bins in = randomBins(256, 5);
    float* gain = amp.audio("Gain");
    for (int i = 0; i < 64; ++i) gain[i] = 0.01f * static_cast<float>(i);

    auto sent = sendFrame(amp, "Spectrum In", frameBytes(in), 37);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(binsOf(sent[0].bytes)[3], in[3] * gain[37]);

    // A steady gain of 1.5, then the law turns to fader position with the
    // gain unchanged: the next frame uses the new law.
    std::fill(gain, gain + 64, 1.5f);
    sent = sendFrame(amp, "Spectrum In", frameBytes(in));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(binsOf(sent[0].bytes)[3], in[3] * 1.5f);

    amp.setInt("Gain Law", 1, 0);
    sent = sendFrame(amp, "Spectrum In", frameBytes(in), 20);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NEAR(binsOf(sent[0].bytes)[3] / in[3], std::pow(10.0, 0.5 * 3.5), 1e-3);

    // And back to linear, still with the same gain.
    amp.setInt("Gain Law", 0, 0);
    sent = sendFrame(amp, "Spectrum In", frameBytes(in), 20);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(binsOf(sent[0].bytes)[3], in[3] * 1.5f);

    // A law value that changes nothing (2 is linear too) keeps the factor.
    amp.setInt("Gain Law", 2, 0);
    sent = sendFrame(amp, "Spectrum In", frameBytes(in), 20);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(binsOf(sent[0].bytes)[3], in[3] * 1.5f);
}

// ---- PhRem -----------------------------------------------------------------

TEST(PhRem, KeepsEachBinsMagnitudeAsARealValue) {
    DspInstance phrem(pack(), "PhRem");
    settle(phrem);
    Bins in = randomBins(1024, 3);
    in[2 * 9] = 3.0f;
    in[2 * 9 + 1] = -4.0f;
    const auto sent = sendFrame(phrem, "Spectrum In", frameBytes(in), 12);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].blockPosition, 12);
    const Bins out = binsOf(sent[0].bytes);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_FLOAT_EQ(out[2 * 9], 5.0f);
    for (size_t k = 0; k < in.size() / 2; ++k) {
        const double magnitude = std::hypot(static_cast<double>(in[2 * k]), static_cast<double>(in[2 * k + 1]));
        ASSERT_NEAR(out[2 * k], magnitude, 1e-6) << "bin " << k;
        ASSERT_EQ(out[2 * k + 1], 0.0f) << "bin " << k;
    }
}

// ---- VirtWin ---------------------------------------------------------------

// The frame of a real block x of n samples, computed directly in double, as
// interleaved (re, im).
std::vector<double> directFrame(const std::vector<double>& x) {
    std::vector<double> bins;
    for (const std::complex<double>& b : reference_dft::frameOf(x)) {
        bins.push_back(b.real());
        bins.push_back(b.imag());
    }
    return bins;
}

class VirtWin : public ::testing::TestWithParam<int> {};

TEST_P(VirtWin, EqualsTheFrameOfTheBlockTimesTheRaisedCosine) {
    const int n = GetParam();
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(static_cast<size_t>(n)), windowed(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
        x[t] = u(rng);
        windowed[t] = x[t] * (1.0 - std::cos(2.0 * kPi * t / n));
    }
    const std::vector<double> plain = directFrame(x);
    const std::vector<double> expected = directFrame(windowed);
    Bins in(plain.begin(), plain.end());

    DspInstance win(pack(), "VirtWin");
    settle(win);
    const auto sent = sendFrame(win, "Spectrum In", frameBytes(in), 3);
    ASSERT_EQ(sent.size(), 1u);
    const Bins out = binsOf(sent[0].bytes);
    ASSERT_EQ(out.size(), in.size());
    const int last = n / 2;
    for (int k = 0; k <= last; ++k) {
        ASSERT_NEAR(out[2 * k], expected[2 * k], 1e-5) << "re of bin " << k << ", N " << n;
        // The imaginary parts of DC and Nyquist carry no signal (the inverse
        // transform ignores them); the window leaves the inner neighbour's
        // there, so they are not compared.
        if (k != 0 && k != last) {
            ASSERT_NEAR(out[2 * k + 1], expected[2 * k + 1], 1e-5) << "im of bin " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, VirtWin, ::testing::Values(256, 512, 2048));

TEST(VirtWin, SingleBinsSpreadToTheirNeighboursAndTheEndBinsFoldInward) {
    struct Case {
        int bin;
        float re, im;
        std::vector<std::pair<int, std::pair<float, float>>> expected;  // bin -> value; all others zero
    };
    const int n = 256, last = n / 2;
    const std::vector<Case> cases = {
        {40, 1.0f, 0.0f, {{39, {-0.5f, 0.0f}}, {40, {1.0f, 0.0f}}, {41, {-0.5f, 0.0f}}}},
        {40, 0.0f, 2.0f, {{39, {0.0f, -1.0f}}, {40, {0.0f, 2.0f}}, {41, {0.0f, -1.0f}}}},
        // DC: bin 1 gets -0.5 from its neighbour and -0.5 as DC's second share.
        {0, 1.0f, 0.0f, {{0, {1.0f, 0.0f}}, {1, {-1.0f, 0.0f}}}},
        // DC's second share is conjugated: an imaginary part cancels in bin 1.
        {0, 0.0f, 1.0f, {{0, {0.0f, 1.0f}}}},
        {last, 0.0f, 1.0f, {{last, {0.0f, 1.0f}}}},
        // Nyquist: the same on the other end.
        {last, 1.0f, 0.0f, {{last - 1, {-1.0f, 0.0f}}, {last, {1.0f, 0.0f}}}},
        // DC does not take bin 1's conjugate as its left neighbour,
        // so DC sees -0.5 times bin 1 as it is.
        {1, 0.0f, 1.0f, {{0, {0.0f, -0.5f}}, {1, {0.0f, 1.0f}}, {2, {0.0f, -0.5f}}}},
    };
    DspInstance win(pack(), "VirtWin");
    settle(win);
    for (const Case& c : cases) {
        SCOPED_TRACE("bin " + std::to_string(c.bin));
        Bins in = zeroBins(n);
        in[2 * c.bin] = c.re;
        in[2 * c.bin + 1] = c.im;
        const auto sent = sendFrame(win, "Spectrum In", frameBytes(in));
        ASSERT_EQ(sent.size(), 1u);
        Bins want = zeroBins(n);
        for (auto& e : c.expected) {
            want[2 * e.first] = e.second.first;
            want[2 * e.first + 1] = e.second.second;
        }
        EXPECT_EQ(binsOf(sent[0].bytes), want);
    }
}

// ---- Norm ------------------------------------------------------------------

// A frame of small random bins (magnitude below 1.5e-4) with one peak bin.
Bins quietFrameWithPeak(float re, float im) {
    Bins bins = randomBins(1024, 21);
    for (float& v : bins) v *= 1e-4f;
    bins[2 * 77] = re;
    bins[2 * 77 + 1] = im;
    return bins;
}

struct NormCase {
    const char* name;
    int unit;           // 0 volts, other values decibels
    float threshold, target;
    float peakRe, peakIm;
    bool scaled;
    double targetAmplitude;  // the peak's magnitude afterwards, when scaled
};

class Norm : public ::testing::TestWithParam<NormCase> {};

TEST_P(Norm, ScalesThePeakToTheTargetOnlyAboveTheThreshold) {
    const NormCase c = GetParam();
    DspInstance norm(pack(), "Norm");
    norm.setInt("Level Unit", c.unit);
    norm.setFloat("Threshold", c.threshold);
    norm.setFloat("Target", c.target);
    const Bins in = quietFrameWithPeak(c.peakRe, c.peakIm);
    norm.setValue("Spectrum In", frameBytes(in), 8);
    const auto sent = runBlock(norm);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pinIndex, norm.pin("Spectrum Out"));
    const Bins out = binsOf(sent[0].bytes);
    ASSERT_EQ(out.size(), in.size());
    if (!c.scaled) {
        EXPECT_EQ(out, in);
        return;
    }
    const double gain = c.targetAmplitude / std::hypot(c.peakRe, c.peakIm);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i] * gain, 1e-5 * gain) << "float " << i;
    EXPECT_NEAR(std::hypot(out[2 * 77], out[2 * 77 + 1]), c.targetAmplitude, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Units, Norm,
    ::testing::Values(
        // Decibels, threshold -60 (power 1e-6), target -6.
        NormCase{"dB quiet", 1, -60.0f, -6.0f, 0.0003f, 0.0004f, false, 0},
        NormCase{"dB loud", 1, -60.0f, -6.0f, 1.2f, -1.6f, true, std::pow(10.0, -0.3)},
        // Volts: threshold 1 V is amplitude 0.1, target 5 V amplitude 0.5.
        NormCase{"V quiet", 0, 1.0f, 5.0f, 0.09f, 0.0f, false, 0},
        NormCase{"V loud", 0, 1.0f, 5.0f, 0.0f, 0.2f, true, 0.5},
        // Any non-zero unit value means decibels.
        NormCase{"dB by unit 7", 7, 0.0f, -20.0f, 1.5f, 0.0f, true, 0.1},
        // A zero threshold scales any frame that is not silent.
        NormCase{"V zero threshold", 0, 0.0f, 5.0f, 0.001f, 0.0f, true, 0.5}),
    [](const auto& info) {
        std::string s = info.param.name;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST(Norm, AUnitChangeConvertsBothStoredValuesAgainAndSilenceIsLeftAlone) {
    DspInstance norm(pack(), "Norm");
    norm.setInt("Level Unit", 0);
    norm.setFloat("Threshold", 1.0f);  // 1 V -> amplitude 0.1
    norm.setFloat("Target", 5.0f);  // 5 V -> amplitude 0.5
    settle(norm);

    Bins silent = zeroBins(256);
    auto sent = sendFrame(norm, "Spectrum In", frameBytes(silent));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(binsOf(sent[0].bytes), silent);

    // Now the same numbers read as decibels: threshold power 10^0.1, target 10^0.25.
    norm.setInt("Level Unit", 1);
    sent = sendFrame(norm, "Spectrum In", frameBytes(quietFrameWithPeak(1.1f, 0.0f)));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FLOAT_EQ(binsOf(sent[0].bytes)[2 * 77], 1.1f) << "power 1.21 is below 10^0.1";
    sent = sendFrame(norm, "Spectrum In", frameBytes(quietFrameWithPeak(0.0f, 2.0f)));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NEAR(binsOf(sent[0].bytes)[2 * 77 + 1], std::pow(10.0, 0.25), 1e-5);
}

// Amp: every non-finite gain on both laws and laws far outside their list;
// Norm: non-finite thresholds and targets and any unit value.
TEST(BinOperatorsBadInput, NonFiniteAndOutOfRangeControlsCrashNothing) {
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    const Bins frame = randomBins(256, 77);
    // Amp: every non-finite gain on both laws, and law values far outside 0..1.
    {
        DspInstance amp(pack(), "Amp");
        settle(amp);
        for (int law : {1, 0, 99, -1, std::numeric_limits<int32_t>::min()})
            for (float g : {kNaN, kInf, -kInf, 2.0f, 1e30f}) {
                amp.setInt("Gain Law", law);
                std::fill(amp.audio("Gain"), amp.audio("Gain") + 64, g);
                const auto sent = sendFrame(amp, "Spectrum In", frameBytes(frame, 7));
                ASSERT_EQ(sent.size(), 1u);
                ASSERT_EQ(sent[0].bytes.size(), frame.size() * 4 + 7);
            }
        // Back to a finite gain after NaN: the factor follows it.
        amp.setInt("Gain Law", 0);
        std::fill(amp.audio("Gain"), amp.audio("Gain") + 64, 0.5f);
        const auto sent = sendFrame(amp, "Spectrum In", frameBytes(frame));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FLOAT_EQ(binsOf(sent[0].bytes)[4], frame[4] * 0.5f);
        EXPECT_EQ(amp.guardViolations(), 0);
    }
    // Norm: a NaN threshold scales nothing; NaN and infinite targets and any unit value are taken without harm.
    {
        DspInstance norm(pack(), "Norm");
        norm.setInt("Level Unit", 1);
        norm.setFloat("Threshold", kNaN);
        norm.setFloat("Target", -6.0f);
        settle(norm);
        auto sent = sendFrame(norm, "Spectrum In", frameBytes(frame));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(binsOf(sent[0].bytes), frame);
        for (int unit : {0, 1, -7, std::numeric_limits<int32_t>::max()})
            for (float v : {kNaN, kInf, -kInf, -1e30f, 1e30f}) {
                norm.setInt("Level Unit", unit);
                norm.setFloat("Threshold", v);
                norm.setFloat("Target", v);
                sent = sendFrame(norm, "Spectrum In", frameBytes(zeroBins(256), 3));
                ASSERT_EQ(sent.size(), 1u);
                sent = sendFrame(norm, "Spectrum In", frameBytes(frame, 3));
                ASSERT_EQ(sent.size(), 1u);
            }
    }
}

}  // namespace

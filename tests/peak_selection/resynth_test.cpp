// ReSynth through the stand-in host: frames of Hann-windowed tones with a
// noise floor come back as the ideal peaks of the tones alone; the
// threshold's clamp; whole-bin peaks and a peak on bin 0; malformed input.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>

#include "tests/common/frame_rig.h"
#include "tests/common/hann_reference.h"

namespace {

using namespace frame_rig;
using cd = std::complex<double>;
enum Pin : int32_t { SpectrumIn = 0, Threshold = 1, SpectrumOut = 2 };

cd binOf(const Bins& b, int k) { return cd(b[size_t(2 * k)], b[size_t(2 * k + 1)]); }

Bins resynth(float thresholdPercent, const Bins& in, int extra = 0) {
    standin::DspInstance dsp(pack(), "ReSynth");
    dsp.setFloat(Threshold, thresholdPercent);
    settle(dsp);
    const auto sent = sendFrame(dsp, SpectrumIn, frameBytes(in, extra));
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(dsp.guardViolations(), 0);
    if (sent.empty()) return {};
    EXPECT_EQ(sent[0].bytes.size(), in.size() * 4 + size_t(extra));
    return binsOf(sent[0].bytes);
}

// Two tones 6 dB apart at fractional bins, a noise floor 60 dB down: with a
// 1 % threshold each tone is redrawn as its ideal peak (the frame's own peak
// scaled by the amplitude correction) and everything else is silent.
TEST(ReSynth, RedrawsTheTonesAndDropsTheNoise) {
    using namespace hann_reference;
    const int n = 1024, bins = 513;
    const double f1 = 60.3, a1 = 1.0, f2 = 200.8, a2 = 0.5;
    const auto s1 = windowedCosine(n, f1, a1, 0.3);
    const auto s2 = windowedCosine(n, f2, a2, -1.2);
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> u(-1e-3, 1e-3);
    Bins in(size_t(2 * bins));
    for (int k = 0; k < bins; ++k) {
        const cd v = s1[size_t(k)] + s2[size_t(k)] + cd(u(rng), u(rng));
        in[size_t(2 * k)] = float(v.real());
        in[size_t(2 * k + 1)] = float(v.imag());
    }
    const Bins out = resynth(1.0f, in);
    for (int k = 0; k < bins; ++k) {
        cd want = 0.0;
        for (auto [f, a, s] : {std::tuple{f1, a1, &s1}, std::tuple{f2, a2, &s2}}) {
            const int top = int(std::floor(f + 0.5));
            const double d = f - top;
            const double scale = hann(d) / (1.0 - std::fabs(d) * 0.30234727);
            if (std::abs(k - top) <= 16) { want += (*s)[size_t(k)] * scale; }
        }
        ASSERT_NEAR(std::abs(binOf(out, k) - want), 0.0, 1e-2) << "bin " << k << " seed 41";
        if (std::abs(k - 60) > 16 && std::abs(k - 201) > 16) { ASSERT_EQ(binOf(out, k), cd(0.0)) << "bin " << k; }
    }
    // At 100 % only the strongest tone remains.
    const Bins strongest = resynth(100.0f, in);
    for (int k = 201 - 16; k <= 201 + 16; ++k) EXPECT_EQ(binOf(strongest, k), cd(0.0)) << k;
    EXPECT_GT(std::abs(binOf(strongest, 60)), 0.9);
    // NaN reads as 100 %, a threshold above 100 % as 100 %.
    EXPECT_EQ(resynth(std::numeric_limits<float>::quiet_NaN(), in), strongest);
    EXPECT_EQ(resynth(1e9f, in), strongest);
}

TEST(ReSynth, WholeBinPeaksAndBinZero) {
    Bins in = zeroBins(256);
    in[2 * 50] = 0.6f;  // a lone bin: offset 0
    in[2 * 50 + 1] = -0.8f;
    Bins out = resynth(0.0f, in, 6);
    for (int k = 0; k < 129; ++k) {
        const double g = k == 50 ? 1.0 : (k == 49 || k == 51) ? -0.5 : 0.0;
        EXPECT_NEAR(std::abs(binOf(out, k) - g * cd(0.6, -0.8)), 0.0, 1e-5) << k;
    }
    // Only bin 0: A there, and on bin 1 the direct tap -A/2 plus the folded
    // tap -conj(A)/2.
    in = zeroBins(256);
    in[0] = 0.5f;
    in[1] = 0.25f;
    out = resynth(0.0f, in);
    EXPECT_NEAR(std::abs(binOf(out, 0) - cd(0.5, 0.25)), 0.0, 1e-5);
    EXPECT_NEAR(std::abs(binOf(out, 1) - cd(-0.5, 0.0)), 0.0, 1e-5);
    for (int k = 2; k < 129; ++k) EXPECT_EQ(binOf(out, k), cd(0.0)) << k;
    EXPECT_EQ(resynth(5.0f, zeroBins(1024), 7), zeroBins(1024));
}

TEST(ReSynth, MalformedInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    standin::DspInstance dsp(pack(), "ReSynth");
    settle(dsp);
    for (size_t bad : {size_t(0), size_t(9), size_t(1024), size_t(1031), size_t(4112), size_t(65552)})
        EXPECT_TRUE(sendFrame(dsp, SpectrumIn, randomBytes(bad, 3)).empty()) << bad;
    for (float threshold : {0.0f, 50.0f, nan, -inf}) {
        dsp.setFloat(Threshold, threshold);
        for (int n : {256, 16384}) {
            Bins in = randomBins(n, 5);
            in[8] = nan;
            in[41] = inf;
            in[2 * (n / 2)] = 1e30f;  // a huge last bin
            ASSERT_EQ(sendFrame(dsp, SpectrumIn, frameBytes(in)).size(), 1u);
        }
        Bins nans(size_t(2 * 129), nan);
        ASSERT_EQ(sendFrame(dsp, SpectrumIn, frameBytes(nans)).size(), 1u);
    }
    EXPECT_EQ(dsp.guardViolations(), 0);
}

}  // namespace

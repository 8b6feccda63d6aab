// The peak model against the DFT of Hann-windowed cosines: a peak is found at
// its offset, amplitude and phase, redrawn as the ideal window peak (folded at
// both ends of the frame like a real signal's spectrum), and advanced by one
// hop per redraw like the sinusoid itself; the drawing kernel against its
// closed form near whole bins.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

#include "tests/common/hann_reference.h"
#include "spectral/core/peak_model.h"

namespace {

using namespace hann_reference;
using cd = std::complex<double>;

cd binOf(const std::vector<float>& frame, int k) { return cd(frame[size_t(2 * k)], frame[size_t(2 * k + 1)]); }

// (-1)^(j-16) e^(i pi x) H(x + 16 - j) in double.
cd closedFormTap(double x, int j) {
    return ((j % 2) ? -1.0 : 1.0) * std::polar(1.0, kPi * x) * hann(x + 16.0 - j);
}

TEST(FillHannPeakKernel, FollowsTheClosedFormAlsoNearWholeBins) {
    const float cases[] = {0.3f, -0.3f, 0.5f, -0.5f, 0.999f, -0.999f, 1e-3f, 1e-5f, -1e-5f,
                           1e-6f, -1e-6f, 3e-7f, -1.1e-7f, -1e-8f, 1e-9f, 0.7f};
    ShiftKernel k;
    for (float x : cases) {
        SCOPED_TRACE(x);
        fillHannPeakKernel(k, x);
        for (int j = 0; j < SHIFT_KERNEL_TAPS; ++j) {
            const cd got(k.taps()[j].re, k.taps()[j].im);
            EXPECT_NEAR(std::abs(got - closedFormTap(x, j)), 0.0, 1e-6) << "tap " << j;
        }
        // The centre tap of a peak next to its bin is close to +1, never -1.
        if (std::fabs(x) < 1e-3f) { EXPECT_GT(k.taps()[16].re, 0.99f); }
    }
}

TEST(FillHannPeakKernel, WholeBinPeakIsThreeTaps) {
    ShiftKernel k;
    for (float x : {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 1e-20f}) {
        fillHannPeakKernel(k, 0.4f);
        fillHannPeakKernel(k, x);
        for (int j = 0; j < SHIFT_KERNEL_TAPS; ++j) {
            const float want = j == 16 ? 1.0f : (j == 15 || j == 17) ? -0.5f : 0.0f;
            EXPECT_EQ(k.taps()[j].re, want) << x << " tap " << j;
            EXPECT_EQ(k.taps()[j].im, 0.0f) << x << " tap " << j;
        }
    }
}

struct Tone {
    double bin;  // fractional position
    double amplitude;
    double theta;  // phase at the block start, radians
};

class PeakModel : public ::testing::TestWithParam<Tone> {};

// One cosine, N = 1024: analysePeaks finds it at its bin with the right offset,
// corrected amplitude and start phase; redrawn in place it is the frame's own
// peak scaled by the amplitude correction.
TEST_P(PeakModel, AnalysedAndRedrawnInPlace) {
    const Tone tone = GetParam();
    const int n = 1024, bins = n / 2 + 1;
    const auto spectrum = windowedCosine(n, tone.bin, tone.amplitude, tone.theta);
    const auto frame = interleaved(spectrum);
    auto peaks = std::make_unique<PeakSet>();
    peaks->analysePeaks(frame.data(), bins);

    const int k0 = int(std::floor(tone.bin + 0.5));
    const double d = tone.bin - k0;
    ASSERT_GT(peaks->peakAmplitude[k0], 0.0f);
    EXPECT_NEAR(peaks->peakOffset[k0], d, 2e-4);
    const double expectedAmplitude = tone.amplitude * hann(d) / (1.0 - std::fabs(d) * 0.30234727);
    EXPECT_NEAR(peaks->peakAmplitude[k0], expectedAmplitude, 2e-3 * tone.amplitude);
    double phaseError = peaks->peakPhase[k0] - tone.theta / (2.0 * kPi);
    phaseError -= std::round(phaseError);
    EXPECT_NEAR(phaseError, 0.0, 2e-4);
    // The strongest other peak is a sidelobe far below the tone.
    for (int i = 0; i < bins; ++i)
        if (i != k0) { EXPECT_LT(peaks->peakAmplitude[i], 1e-3 * tone.amplitude) << "bin " << i; }

    std::vector<float> out(size_t(2 * bins), 7.0f);
    peaks->resynthesizePeaks(out.data(), bins, 0);
    const double scale = peaks->peakAmplitude[k0] / tone.amplitude;
    for (int k = 0; k < bins; ++k) {
        const cd want = std::abs(k - k0) <= 16 ? spectrum[size_t(k)] * scale : cd(0.0);
        EXPECT_NEAR(std::abs(binOf(out, k) - want), 0.0, 2e-3 * tone.amplitude) << "bin " << k;
    }
}

// Redrawn with an overlap, each call advances the phase by one hop: the second
// frame is the DFT of the same cosine n/overlap samples later.
TEST_P(PeakModel, EachRedrawAdvancesOneHop) {
    const Tone tone = GetParam();
    const int n = 1024, bins = n / 2 + 1, overlap = 4;
    const auto frame = interleaved(windowedCosine(n, tone.bin, tone.amplitude, tone.theta));
    auto peaks = std::make_unique<PeakSet>();
    peaks->analysePeaks(frame.data(), bins);
    std::vector<float> out(size_t(2 * bins));
    peaks->resynthesizePeaks(out.data(), bins, overlap);
    peaks->resynthesizePeaks(out.data(), bins, overlap);
    const double hopPhase = 2.0 * kPi * tone.bin / overlap;
    const auto later = windowedCosine(n, tone.bin, tone.amplitude, tone.theta + hopPhase);
    const int k0 = int(std::floor(tone.bin + 0.5));
    const double scale = peaks->peakAmplitude[k0] / tone.amplitude;
    for (int k = std::max(0, k0 - 10); k <= std::min(bins - 1, k0 + 10); ++k)
        EXPECT_NEAR(std::abs(binOf(out, k) - later[size_t(k)] * scale), 0.0, 3e-3 * tone.amplitude) << "bin " << k;
}

INSTANTIATE_TEST_SUITE_P(Tones, PeakModel,
                         ::testing::Values(Tone{100.3, 1.0, 0.4}, Tone{100.0, 0.5, -2.0}, Tone{57.5 - 1e-3, 0.8, 3.0},
                                           Tone{200.75, 0.25, 1.0}, Tone{31.42, 1.0, -0.7}));

// Near 0 Hz and near Nyquist the taps that leave the frame fold back
// conjugated: the drawn peak is the real cosine's whole spectrum, image
// included. (Bins 0 and N/2 are outside the comparison: the model gives
// them their own taps only, where the frame's scaling halves the sum of the
// tone and its image.)
TEST(PeakModel, FoldingAtBothEndsMatchesARealCosine) {
    const int n = 1024, bins = n / 2 + 1;
    for (double f : {2.3, 0.4, 512.0 - 3.4, 511.6}) {
        SCOPED_TRACE(f);
        const double theta = 0.9;
        const auto spectrum = windowedCosine(n, f, 1.0, theta);
        ShiftKernel k;
        const int t = int(std::floor(f + 0.5));
        fillHannPeakKernel(k, float(f - t));
        std::vector<float> out(size_t(2 * bins), 0.0f);
        const cd a = std::polar(1.0, theta);
        placePeak(out.data(), bins, t, Phasor{float(a.real()), float(a.imag())}, k);
        for (int b = 1; b < bins - 1; ++b)
            EXPECT_NEAR(std::abs(binOf(out, b) - spectrum[size_t(b)]), 0.0, 3e-4) << "bin " << b;
    }
}

// The listed example: three bins with the magnitudes H(1.3), H(0.3), H(0.7).
TEST(PeakModel, ThreeBinPeakOfTheHannResponse) {
    const int bins = 257;
    std::vector<float> frame(size_t(2 * bins), 0.0f);
    const cd common = std::polar(1.0, 0.3);
    const double mags[3] = {0.287088, 0.943290, 0.721339};
    for (int i = 0; i < 3; ++i) {
        frame[size_t(2 * (99 + i))] = float(mags[i] * common.real());
        frame[size_t(2 * (99 + i) + 1)] = float(mags[i] * common.imag());
    }
    auto peaks = std::make_unique<PeakSet>();
    peaks->analysePeaks(frame.data(), bins);
    int count = 0;
    for (int i = 0; i < bins; ++i) count += peaks->peakAmplitude[i] > 0.0f;
    EXPECT_EQ(count, 1);
    EXPECT_NEAR(peaks->peakOffset[100], 0.3, 2e-5);
    EXPECT_NEAR(peaks->peakAmplitude[100], 1.03737, 1e-4);
    std::vector<float> out(size_t(2 * bins));
    peaks->resynthesizePeaks(out.data(), bins, 4);
    for (int k = 0; k < bins; ++k) {
        const double want = k >= 84 && k <= 116 ? peaks->peakAmplitude[100] * std::fabs(hann(0.3 + 100 - k)) : 0.0;
        EXPECT_NEAR(std::abs(binOf(out, k)), want, 2e-5) << "bin " << k;
    }
}

TEST(PeakModel, FlatTopsZeroFramesAndTheEdgesOfTheFrame) {
    const int bins = 129;
    std::vector<float> frame(size_t(2 * bins), 0.0f);
    auto peaks = std::make_unique<PeakSet>();
    peaks->analysePeaks(frame.data(), bins);
    std::vector<float> out(size_t(2 * bins), 1.0f);
    peaks->resynthesizePeaks(out.data(), bins, 2);
    for (float v : out) EXPECT_EQ(v, 0.0f);

    frame[20] = 0.5f;  // bins 10 and 11 equal: only the lower is a peak
    frame[22] = 0.5f;
    frame[0] = 0.25f;  // bin 0 and the last bin can be peaks
    frame[2 * (bins - 1)] = 0.125f;
    frame[2 * 50] = std::numeric_limits<float>::quiet_NaN();  // never a peak
    peaks->analysePeaks(frame.data(), bins);
    for (int i = 0; i < bins; ++i) {
        const bool peak = i == 0 || i == 10 || i == bins - 1;
        EXPECT_EQ(peaks->peakAmplitude[i] > 0.0f, peak) << "bin " << i;
    }
}

TEST(PeakModel, PeaksMovedOutOfTheFrameAreNotDrawnButAdvance) {
    const int bins = 4097;
    std::vector<float> frame(size_t(2 * bins), 0.0f);
    frame[2 * 3000] = 1.0f;
    auto peaks = std::make_unique<PeakSet>();
    peaks->analysePeaks(frame.data(), bins);
    ASSERT_GT(peaks->peakAmplitude[3000], 0.0f);
    std::vector<float> out(size_t(2 * bins), 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float ratio : {2.0f, 1e30f, inf, nan, -1.0f, -1e30f}) {
        SCOPED_TRACE(ratio);
        peaks->pitchRatio = ratio;
        const float before = peaks->peakPhase[3000];
        peaks->resynthesizePeaks(out.data(), bins, 4);
        for (float v : out) ASSERT_EQ(v, 0.0f);
        const float after = peaks->peakPhase[3000];
        EXPECT_TRUE(after >= 0.0f && after < 1.0f);
        if (ratio == 2.0f) { EXPECT_NEAR(after, std::fmod(before + 6000.0f / 4.0f, 1.0f), 1e-6); }
    }
    // Without an overlap estimate the phases stay.
    peaks->pitchRatio = 1.3f;
    const float before = peaks->peakPhase[3000];
    peaks->resynthesizePeaks(out.data(), bins, 0);
    EXPECT_EQ(peaks->peakPhase[3000], before);
}

}  // namespace

// ShiftKernel and wrapToUnit: the kernel's taps against their closed form in
// double precision and against the DFT of a sinusoid at a fractional bin, the
// phasor identity of the alternating sum, the unit impulse at and near 0, and
// the wrap of phases into [0, 1) for every float.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>

#include "tests/common/hann_reference.h"
#include "spectral/core/shift_kernel.h"

namespace {

using hann_reference::kPi;
using cd = std::complex<double>;

cd tap(const ShiftKernel& k, int j) { return cd(k.taps()[j].re, k.taps()[j].im); }

double windowAt(int i) { return std::min(1.0, (std::cos(i * kPi / 16.0 - kPi) + 1.0) * 0.51100177); }

void expectUnitImpulse(const ShiftKernel& k) {
    for (int j = 0; j < SHIFT_KERNEL_TAPS; ++j) {
        EXPECT_EQ(k.taps()[j].re, j == SHIFT_KERNEL_CENTRE ? 1.0f : 0.0f) << "tap " << j;
        EXPECT_EQ(k.taps()[j].im, 0.0f) << "tap " << j;
    }
}

TEST(ShiftKernel, WindowIsTheClippedRaisedCosine) {
    ShiftKernel k;
    for (int i = 0; i < SHIFT_KERNEL_TAPS; ++i) EXPECT_NEAR(k.window()[i], windowAt(i), 1e-6) << i;
    EXPECT_EQ(k.window()[15], 1.0f);
    EXPECT_EQ(k.window()[16], 1.0f);
    EXPECT_EQ(k.window()[17], 1.0f);
    EXPECT_NEAR(k.window()[0], 0.0, 1e-7);
    EXPECT_NEAR(k.window()[14], 0.983106, 1e-6);
    EXPECT_NEAR(k.window()[8], 0.511002, 1e-6);
    expectUnitImpulse(k);  // as constructed
}

TEST(ShiftKernel, UnitImpulseAtZeroAndForOffsetsThatRoundToAWholeTurn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float x : {0.0f, -0.0f, -1e-9f, -5e-8f, -1e-30f, nan, inf, -inf, 1.0f, -1.0f, 3.0f}) {
        SCOPED_TRACE(x);
        ShiftKernel k;
        k.setOffset(0.3f);
        k.setOffset(x);
        expectUnitImpulse(k);
    }
}

// Taps against the closed form tap_j = (c, s) s w_j / (pi (16 + x - j)) / S,
// S = sum_j (-1)^j s w_j / (pi (16 + x - j)), all in double; and the
// alternating sum equals the phasor of half a turn per bin.
TEST(ShiftKernel, TapsFollowTheClosedFormAndSumToThePhasor) {
    for (float x : {0.5f, -0.5f, 0.25f, -0.73f, 0.999f, -0.999f, 0.1f, 1e-6f, -1e-6f, 3e-7f, 1e-4f}) {
        SCOPED_TRACE(x);
        ShiftKernel k;
        k.setOffset(x);
        const cd phasor = std::polar(1.0, kPi * x);
        double norm = 0.0;
        for (int j = 0; j < SHIFT_KERNEL_TAPS; ++j)
            norm += ((j % 2) ? -1.0 : 1.0) * phasor.imag() * windowAt(j) / (kPi * (16.0 + x - j));
        cd alternating = 0.0;
        for (int j = 0; j < SHIFT_KERNEL_TAPS; ++j) {
            const cd expected = phasor * (phasor.imag() * windowAt(j) / (kPi * (16.0 + x - j)) / norm);
            EXPECT_NEAR(std::abs(tap(k, j) - expected), 0.0, 2e-6) << "tap " << j;
            alternating += ((j % 2) ? -1.0 : 1.0) * tap(k, j);
        }
        EXPECT_NEAR(std::abs(alternating - phasor), 0.0, 2e-6);
    }
}

TEST(ShiftKernel, HalfBinMoveIsPurelyImaginaryAndAntisymmetricAtTheCentre) {
    ShiftKernel k;
    k.setOffset(0.5f);
    for (int j = 0; j < SHIFT_KERNEL_TAPS; ++j) EXPECT_NEAR(k.taps()[j].re, 0.0f, 1e-6f) << j;
    EXPECT_NEAR(k.taps()[16].im, -k.taps()[17].im, 1e-6f);
    EXPECT_GT(std::fabs(k.taps()[16].im), 0.5f);
}

// Untapered, the taps divided by the window are the spectrum of a complex
// sinusoid x bins above a whole bin: its DFT over n samples, read at bins
// -8..8 around that bin, up to one common factor.
TEST(ShiftKernel, TapsOverTheWindowMatchTheDftOfAFractionalBinSinusoid) {
    const int n = 16384;
    for (float x : {0.3f, -0.45f, 0.8f}) {
        SCOPED_TRACE(x);
        ShiftKernel k;
        k.setOffset(x);
        std::vector<cd> dft(17);
        for (int m = -8; m <= 8; ++m) {
            cd s = 0.0;
            // Samples centred on the block, so that the DFT carries no
            // (n - 1)/n phase slope.
            const cd step = std::polar(1.0, 2.0 * kPi * (x - m) / n);
            cd w = std::polar(1.0, 2.0 * kPi * (x - m) * (-(n - 1) / 2.0) / n);
            for (int t = 0; t < n; ++t, w *= step) s += w;
            dft[size_t(m + 8)] = s / double(n) * std::polar(1.0, kPi * (x - m));
        }
        const cd ref = tap(k, 16) / windowAt(16) / dft[8];
        for (int m = -8; m <= 8; ++m) {
            const int j = 16 + m;
            const cd got = tap(k, j) / windowAt(j) / ref;
            EXPECT_NEAR(std::abs(got - dft[size_t(m + 8)]), 0.0, 2e-4) << "bin " << m;
        }
    }
}

TEST(WrapToUnit, WrapsEveryFloatIntoTheUnitInterval) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in, out;
    };
    const Case cases[] = {
        {-1.0f, 0.0f},     {1.0f, 0.0f},      {2.25f, 0.25f},   {-0.25f, 0.75f},  {-3.75f, 0.25f},
        {0.0f, 0.0f},      {-0.0f, 0.0f},     {0.5f, 0.5f},     {-1e-9f, 0.0f},   {-1e-30f, 0.0f},
        {-5e-8f, 0.99999994f},                {3e9f, 0.0f},     {-3e9f, 0.0f},    {1e30f, 0.0f},
        {4294967296.5f, 0.0f},                {2147483904.0f, 0.0f},              {nan, 0.0f},
        {inf, 0.0f},       {-inf, 0.0f},      {1e6f + 0.5f, 0.5f},                {-1e6f - 0.25f, 0.75f},
    };
    for (const Case& c : cases) EXPECT_EQ(wrapToUnit(c.in), c.out) << c.in;

    std::mt19937 rng(77);
    std::uniform_int_distribution<uint32_t> bits;
    for (int i = 0; i < 100000; ++i) {
        const uint32_t b = bits(rng);
        float v;
        std::memcpy(&v, &b, 4);
        const float w = wrapToUnit(v);
        ASSERT_TRUE(w >= 0.0f && w < 1.0f) << v << " -> " << w << " (seed 77)";
    }
}

}  // namespace

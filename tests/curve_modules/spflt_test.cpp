// SpFlt through the stand-in host: the measured response of the filter to
// sines at the kernel's bin frequencies against the drawn curve, the flat
// curve as a pure delay, and the kernel's life across length changes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "curve_rig.h"

using namespace curves;
using standin::DspInstance;

namespace {

enum { IN = 0, CURVE = 1, MODE = 2, OCTAVES = 3, LENGTH = 4, OUT = 5 };
constexpr double kPi = 3.141592653589793;

// Runs `n` samples of input through the filter and returns the output.
std::vector<float> filter(DspInstance& flt, const std::vector<float>& input) {
    std::vector<float> output;
    for (size_t start = 0; start < input.size(); start += 1024) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(1024, input.size() - start));
        std::copy(input.begin() + start, input.begin() + start + n, flt.audio(IN));
        flt.run(n);
        output.insert(output.end(), flt.audio(OUT), flt.audio(OUT) + n);
    }
    return output;
}

std::vector<float> impulse(size_t n) {
    std::vector<float> x(n, 0.0f);
    x[0] = 1.0f;
    return x;
}

void configure(DspInstance& flt, const std::string& curve, int32_t lengthIndex, int32_t octaves = 8) {
    flt.setStreaming(IN, true);
    flt.setText(CURVE, text16(curve));
    flt.setInt(LENGTH, lengthIndex);
    flt.setInt(OCTAVES, octaves);
}

TEST(CurveModSpFlt, FlatCurveIsAPureDelayOfHalfTheKernel) {
    for (int32_t index = 0; index <= 4; ++index) {
        const int length = 64 << index;
        SCOPED_TRACE(length);
        DspInstance flt(pack(), "SpFlt");
        configure(flt, "(-5,0)(5,0)", index);
        const std::vector<float> out = filter(flt, impulse(2 * length));
        for (int n = 0; n < 2 * length; ++n) ASSERT_NEAR(out[n], n == length / 2 ? 1.0 : 0.0, 2e-6) << "sample " << n;
    }
}

// Sines at the bin frequencies k/L of the kernel's spectrum: the filter's
// steady-state gain there is exactly the designed one, so it must match the
// curve's level read independently on the octave axis.
TEST(CurveModSpFlt, MeasuredResponseFollowsTheCurve) {
    const int length = 256;
    const std::vector<TextPoint> points = {{-5, -2.5}, {-3, -1}, {0, 1.5}, {2, -0.5}, {5, -2}};
    const int octaves = 7;
    DspInstance flt(pack(), "SpFlt");
    configure(flt, curveText(points), 2, octaves);
    for (int k = 0; k <= length / 2; ++k) {
        SCOPED_TRACE(k);
        std::vector<float> x(2 * length);
        for (size_t n = 0; n < x.size(); ++n) x[n] = static_cast<float>(std::cos(2.0 * kPi * k * n / length + 0.3));
        const std::vector<float> y = filter(flt, x);
        // Amplitude over the last L samples (the first L flush the old tone).
        double c = 0.0;
        double s = 0.0;
        for (int n = length; n < 2 * length; ++n) {
            c += y[n] * std::cos(2.0 * kPi * k * n / length);
            s += y[n] * std::sin(2.0 * kPi * k * n / length);
        }
        const double weight = (k == 0 || k == length / 2) ? 1.0 / length : 2.0 / length;
        double measured = weight * std::hypot(c, s);
        if (k == 0 || k == length / 2) measured /= std::abs(std::cos(0.3));  // no quadrature at DC and Nyquist
        const double p = axisPosition(k / (length / 2.0), octaves);
        const double expected = positionLevel(linearCurveAt(points, 10.0 * p - 5.0) * 0.2 + 1.0);
        EXPECT_NEAR(measured, expected, 2e-4 * expected + 1e-6);
    }
}

TEST(CurveModSpFlt, KernelIsSymmetricAndASilentCurveIsSilent) {
    DspInstance flt(pack(), "SpFlt");
    configure(flt, "(-5,-3)(-1,2)(1,-4)(5,1)", 3, 5);
    const std::vector<float> h = filter(flt, impulse(512));
    for (int m = 1; m < 256; ++m) EXPECT_NEAR(h[256 - m], h[256 + m], 1e-6) << m;
    flt.setText(CURVE, text16("(-5,-5)(5,-5)"));
    std::vector<float> noise(4096);
    std::mt19937 rng(1);
    for (float& v : noise) v = std::uniform_real_distribution<float>(-1, 1)(rng);
    const std::vector<float> out = filter(flt, noise);
    for (size_t n = 512; n < out.size(); ++n) ASSERT_EQ(out[n], 0.0f) << n;
}

TEST(CurveModSpFlt, SilentUntilTheLengthIsKnown) {
    standin::DspOptions options;
    options.sendDefaults = false;
    DspInstance flt(pack(), "SpFlt", options);
    flt.setStreaming(IN, true);
    std::vector<float> ones(300, 1.0f);
    for (float v : filter(flt, ones)) ASSERT_EQ(v, 0.0f);
    flt.setInt(LENGTH, 0);  // L = 64 with the pre-loaded flat curve: a delay of 32
    const std::vector<float> out = filter(flt, impulse(64));
    for (int n = 0; n < 64; ++n) EXPECT_NEAR(out[n], n == 32 ? 1.0 : 0.0, 2e-6);
}

TEST(CurveModSpFlt, LengthChangesClearTheSumsAndRedesignFromTheLastGoodCurve) {
    DspInstance flt(pack(), "SpFlt");
    configure(flt, "(-5,0)(5,0)", 0);
    filter(flt, std::vector<float>(100, 0.7f));
    // A text that fails, then a new length: the taps are designed again for
    // 1024 from the flat curve (a delay of 512), with nothing of the old sums.
    flt.setText(CURVE, text16("(-5,0)(5,0)x"));
    flt.setInt(LENGTH, 4);
    const std::vector<float> out = filter(flt, impulse(1024));
    for (int n = 0; n < 1024; ++n) ASSERT_NEAR(out[n], n == 512 ? 1.0 : 0.0, 2e-6) << "sample " << n;
    // A change of mode while there is no curve keeps the taps.
    flt.setInt(MODE, 2);
    const std::vector<float> again = filter(flt, impulse(1024));
    EXPECT_NEAR(again[512], 1.0, 2e-6);
}

}  // namespace

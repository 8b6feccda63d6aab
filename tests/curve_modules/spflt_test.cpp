// SpFlt through the stand-in host: the measured response of the filter to
// sines at the kernel's bin frequencies against the drawn curve, the flat
// curve as a pure delay, the kernel's life across length changes, and the
// output against a direct convolution in double for any host block sizes,
// across a change of taps, and the exact reach of a non-finite input sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "curve_rig.h"
#include "tests/common/block_sizes.h"
#include "tests/common/noise.h"
#include "tests/common/reference_dft.h"

using namespace curves;
using standin::DspInstance;

namespace {

using frame_rig::noise;

constexpr double kPi = 3.141592653589793;

// Runs `n` samples of input through the filter and returns the output.
std::vector<float> filter(DspInstance& flt, const std::vector<float>& input) {
    std::vector<float> output;
    for (size_t start = 0; start < input.size(); start += 1024) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(1024, input.size() - start));
        std::copy(input.begin() + start, input.begin() + start + n, flt.audio("Audio In"));
        flt.run(n);
        output.insert(output.end(), flt.audio("Audio Out"), flt.audio("Audio Out") + n);
    }
    return output;
}

std::vector<float> impulse(size_t n) {
    std::vector<float> x(n, 0.0f);
    x[0] = 1.0f;
    return x;
}

void configure(DspInstance& flt, const std::string& curve, int32_t lengthIndex, int32_t octaves = 8) {
    flt.setStreaming("Audio In", true);
    flt.setText("Curve", text16(curve));
    flt.setInt("Kernel Length", lengthIndex);
    flt.setInt("Octaves", octaves);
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
        const std::vector<double> last(y.begin() + length, y.begin() + 2 * length);
        double measured = std::abs(reference_dft::frameOf(last)[size_t(k)]);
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
    flt.setText("Curve", text16("(-5,-5)(5,-5)"));
    const std::vector<float> out = filter(flt, noise(4096, 1));
    for (size_t n = 512; n < out.size(); ++n) ASSERT_EQ(out[n], 0.0f) << n;
}

TEST(CurveModSpFlt, SilentUntilTheLengthIsKnown) {
    standin::DspOptions options;
    options.sendDefaults = false;
    DspInstance flt(pack(), "SpFlt", options);
    flt.setStreaming("Audio In", true);
    std::vector<float> ones(300, 1.0f);
    for (float v : filter(flt, ones)) ASSERT_EQ(v, 0.0f);
    flt.setInt("Kernel Length", 0);  // L = 64 with the pre-loaded flat curve: a delay of 32
    const std::vector<float> out = filter(flt, impulse(64));
    for (int n = 0; n < 64; ++n) EXPECT_NEAR(out[n], n == 32 ? 1.0 : 0.0, 2e-6);
}

TEST(CurveModSpFlt, LengthChangesClearTheSumsAndRedesignFromTheLastGoodCurve) {
    DspInstance flt(pack(), "SpFlt");
    configure(flt, "(-5,0)(5,0)", 0);
    filter(flt, std::vector<float>(100, 0.7f));
    // A text that fails, then a new length: the taps are designed again for
    // 1024 from the flat curve (a delay of 512), with nothing of the old sums.
    flt.setText("Curve", text16("(-5,0)(5,0)x"));
    flt.setInt("Kernel Length", 4);
    const std::vector<float> out = filter(flt, impulse(1024));
    for (int n = 0; n < 1024; ++n) ASSERT_NEAR(out[n], n == 512 ? 1.0 : 0.0, 2e-6) << "sample " << n;
    // A change of mode while there is no curve keeps the taps.
    flt.setInt("Interpolation", 2);
    const std::vector<float> again = filter(flt, impulse(1024));
    EXPECT_NEAR(again[512], 1.0, 2e-6);
}

// Host block sizes: a fixed size, or (size 0) random sizes 1..2027 drawn
// from `seed`.
struct HostBlocks {
    int32_t fixed;
    uint32_t seed;
    frame_rig::BlockSizes sizes() const {
        return fixed > 0 ? frame_rig::BlockSizes::fixed(fixed) : frame_rig::BlockSizes::random(seed, 2027);
    }
};

// Runs `input` through the filter in blocks of `sizes`; before each block,
// `events(start, n)` may queue events at offsets inside it.
std::vector<float> filterInBlocks(DspInstance& flt, const std::vector<float>& input, const HostBlocks& sizes,
                                  const std::function<void(int64_t, int32_t)>& events = nullptr) {
    frame_rig::BlockSizes blocks = sizes.sizes();
    std::vector<float> output;
    for (size_t start = 0; start < input.size();) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(blocks.next(), input.size() - start));
        if (events) events(static_cast<int64_t>(start), n);
        std::copy(input.begin() + start, input.begin() + start + n, flt.audio("Audio In"));
        flt.run(n);
        output.insert(output.end(), flt.audio("Audio Out"), flt.audio("Audio Out") + n);
        start += n;
    }
    return output;
}

// The taps of a fresh filter on `curve`: its response to an impulse.
std::vector<double> tapsOf(const std::string& curve, int32_t lengthIndex, int32_t octaves) {
    DspInstance flt(pack(), "SpFlt");
    configure(flt, curve, lengthIndex, octaves);
    const std::vector<float> h = filter(flt, impulse(size_t(64) << lengthIndex));
    return std::vector<double>(h.begin(), h.end());
}

// sum over m in [from, to) of taps[n - m] * x[m], in double, into y.
void addConvolution(std::vector<double>& y, const std::vector<double>& taps, const std::vector<float>& x, size_t from,
                    size_t to) {
    for (size_t m = from; m < to; ++m)
        for (size_t j = 0; j < taps.size() && m + j < y.size(); ++j) y[m + j] += taps[j] * x[m];
}

// The largest difference as a fraction of the reference's peak.
double errorOfPeak(const std::vector<float>& out, const std::vector<double>& reference) {
    double peak = 0.0, error = 0.0;
    for (size_t n = 0; n < reference.size(); ++n) {
        peak = std::max(peak, std::abs(reference[n]));
        error = std::max(error, std::abs(out[n] - reference[n]));
    }
    EXPECT_GT(peak, 0.1);  // a silent output cannot pass
    return error / peak;
}

// Loud and quiet bands (+42 dB down to -56 dB): the sum of a long noise run
// through every partition of the kernel.
const char* const kBandCurve = "(-5,-1)(-2,3)(0,1)(2,-4)(5,0)";
const char* const kOtherCurve = "(-5,2)(-1,-3)(1,0.5)(5,-2)";

TEST(CurveModSpFlt, EqualsTheDirectConvolutionForAnyHostBlocks) {
    const HostBlocks kSizes[] = {{1, 0}, {17, 0}, {2027, 0}, {0, 11}, {0, 12}};
    for (int32_t index = 0; index <= 4; ++index) {
        const std::vector<double> taps = tapsOf(kBandCurve, index, 6);
        // Several times the kernel: every partition of the tail takes input
        // from many blocks, and the sums run far past the first kernel length.
        const std::vector<float> x = noise(6 * taps.size() + 2500, 20 + index);
        std::vector<double> reference(x.size(), 0.0);
        addConvolution(reference, taps, x, 0, x.size());
        for (const HostBlocks& sizes : kSizes) {
            SCOPED_TRACE(testing::Message() << "L " << taps.size() << ", block " << sizes.fixed << ", seed " << sizes.seed);
            DspInstance flt(pack(), "SpFlt");
            configure(flt, kBandCurve, index, 6);
            EXPECT_LT(errorOfPeak(filterInBlocks(flt, x, sizes), reference), 1e-6);
        }
    }
}

// A new curve acts on the samples from its event on; the samples before it
// keep the old taps for their whole response. Changes inside a block of the
// filter, on a block edge, twice within a few samples, and after a long run.
TEST(CurveModSpFlt, ATapChangeSplitsTheInputBetweenTheOldAndNewTaps) {
    struct Case {
        int32_t lengthIndex;
        HostBlocks sizes;
        std::vector<int64_t> changes;  // samples at which the curve alternates
    };
    const Case kCases[] = {
        {4, {0, 31}, {700}},          {4, {0, 32}, {1024}},     {4, {1, 0}, {1000, 1005}},
        {4, {17, 0}, {9001}},         {3, {2027, 0}, {2500, 2501}}, {2, {0, 33}, {77, 300, 301, 1999}},
        {1, {0, 34}, {40, 45, 1234}}, {0, {0, 35}, {10, 500}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "L " << (64 << c.lengthIndex) << ", block " << c.sizes.fixed << ", seed "
                                        << c.sizes.seed << ", first change " << c.changes[0]);
        const std::string curves[] = {kBandCurve, kOtherCurve};
        const std::vector<double> taps[] = {tapsOf(curves[0], c.lengthIndex, 6), tapsOf(curves[1], c.lengthIndex, 6)};
        const std::vector<float> x = noise(c.changes.back() + 3 * taps[0].size() + 700, 40);
        std::vector<double> reference(x.size(), 0.0);
        size_t from = 0;
        for (size_t i = 0; i <= c.changes.size(); ++i) {
            const size_t to = i < c.changes.size() ? size_t(c.changes[i]) : x.size();
            addConvolution(reference, taps[i % 2], x, from, to);
            from = to;
        }
        DspInstance flt(pack(), "SpFlt");
        configure(flt, curves[0], c.lengthIndex, 6);
        size_t next = 0;
        const std::vector<float> out = filterInBlocks(flt, x, c.sizes, [&](int64_t start, int32_t n) {
            for (; next < c.changes.size() && c.changes[next] < start + n; ++next)
                flt.setText("Curve", text16(curves[(next + 1) % 2]), static_cast<int32_t>(c.changes[next] - start));
        });
        EXPECT_LT(errorOfPeak(out, reference), 1e-6);
    }
}

// A NaN or infinite input sample at m reaches exactly the outputs m..m+L-1,
// as output n = sum over j < L of taps[j] * x[n - j] does: there every output
// is non-finite, of the class the sum gives in float where the taps' signs
// decide it (a NaN sample, or infinities of both signs, give NaN; infinities
// of one sign give that infinity), and everywhere else the output is the
// filter of the input with the bad samples taken as 0. Samples on, one after
// and one before a boundary of the filter's 64-sample blocks, and bursts
// across one; the short kernels run as a direct form alone.
TEST(CurveModSpFlt, ANonFiniteSampleReachesExactlyTheKernelLengthOfOutputs) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t lengthIndex;
        int64_t first;              // the first bad sample
        std::vector<float> values;  // the bad samples from `first` on
        HostBlocks sizes;
    };
    const std::vector<float> kPlusBurst(10, kInf);
    const std::vector<float> kMixedBurst = {kInf, kInf, -kInf, kNaN, kInf, -kInf, -kInf, kInf, kNaN, kInf};
    const Case kCases[] = {
        {2, 1280, {kNaN}, {0, 51}},        {2, 1281, {kInf}, {0, 52}},      {2, 1279, {-kInf}, {17, 0}},
        {2, 1280, {-kInf}, {1, 0}},        {2, 1281, {kNaN}, {512, 0}},     {2, 1279, {kInf}, {0, 53}},
        {4, 2048, {kInf}, {0, 54}},        {4, 2049, {-kInf}, {2027, 0}},   {4, 2047, {kNaN}, {0, 55}},
        {4, 2048, {kNaN}, {64, 0}},        {4, 2049, {kInf}, {0, 56}},      {4, 2047, {-kInf}, {1, 0}},
        {2, 1275, kPlusBurst, {0, 57}},    {2, 1275, kMixedBurst, {17, 0}}, {4, 2043, kPlusBurst, {0, 58}},
        {4, 2043, kMixedBurst, {0, 59}},   {0, 300, {kInf}, {0, 60}},       {1, 300, kMixedBurst, {0, 61}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "L " << (64 << c.lengthIndex) << ", first " << c.first << " of "
                                        << c.values.size() << " (" << c.values[0] << "), block " << c.sizes.fixed
                                        << ", seed " << c.sizes.seed);
        [&] {  // each case to its end or its first wrong output
            const std::vector<double> taps = tapsOf(kBandCurve, c.lengthIndex, 6);
            const int64_t length = static_cast<int64_t>(taps.size());
            const int64_t last = c.first + static_cast<int64_t>(c.values.size()) - 1;
            std::vector<float> x = noise(size_t(last + 2 * length + 700), 60);
            std::vector<double> reference(x.size(), 0.0);
            std::fill(x.begin() + c.first, x.begin() + last + 1, 0.0f);
            addConvolution(reference, taps, x, 0, x.size());
            std::copy(c.values.begin(), c.values.end(), x.begin() + c.first);

            DspInstance flt(pack(), "SpFlt");
            configure(flt, kBandCurve, c.lengthIndex, 6);
            const std::vector<float> out = filterInBlocks(flt, x, c.sizes);

            double peakTap = 0.0;
            for (double t : taps) peakTap = std::max(peakTap, std::abs(t));
            std::vector<float> finiteOut = out;
            std::vector<double> finiteReference = reference;
            int64_t classesChecked = 0;
            for (int64_t n = 0; n < int64_t(out.size()); ++n) {
                const bool reached = n >= c.first && n <= last + length - 1;
                ASSERT_EQ(std::isfinite(out[size_t(n)]), !reached) << "output " << n << " is " << out[size_t(n)];
                if (!reached) continue;
                finiteOut[size_t(n)] = 0.0f;
                finiteReference[size_t(n)] = 0.0;
                // The class of the sum of the bad samples' products, where no
                // product with a tap too small to carry its sign takes part.
                bool nan = false, plus = false, minus = false, unsure = false;
                for (int64_t m = std::max(c.first, n - length + 1); m <= std::min(last, n); ++m) {
                    const float v = c.values[size_t(m - c.first)];
                    const double tap = taps[size_t(n - m)];
                    if (std::isnan(v)) nan = true;
                    else if (std::abs(tap) < 1e-4 * peakTap) unsure = true;
                    else ((tap > 0) == (v > 0) ? plus : minus) = true;
                }
                if (nan || (plus && minus)) {
                    ASSERT_TRUE(std::isnan(out[size_t(n)])) << "output " << n << " is " << out[size_t(n)];
                } else if (!unsure) {
                    ASSERT_EQ(out[size_t(n)], plus ? kInf : -kInf) << "output " << n;
                } else {
                    continue;
                }
                ++classesChecked;
            }
            EXPECT_GT(classesChecked, length / 2);
            EXPECT_LT(errorOfPeak(finiteOut, finiteReference), 1e-6);
        }();
    }
}

}  // namespace

// CConvolver through the stand-in host: every N/2 samples the product of the
// two inputs' block spectra goes out as a frame stamped at that boundary, and
// the output is (N/2) * gain^2 times the linear convolution of the inputs'
// simultaneous blocks, delayed by N/2 (checked against a direct convolution
// in double). Nothing runs before a size is known; a size change restarts.
// When the inputs stop, the block in progress plays out, then the output
// holds, stops streaming and the object sleeps.
#include <climits>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "convolution_rig.h"
#include "tests/common/reference_dft.h"
#include "tests/common/size_index.h"

using namespace convolution;

namespace {

using frame_rig::sizeIndexFor;

// The linear convolution of block m of a and b (samples origin + m*h ..
// origin + (m+1)*h - 1), N - 1 values, in double.
std::vector<double> blockConvolution(const std::vector<float>& a, const std::vector<float>& b, int64_t origin, int h,
                                     int64_t m) {
    std::vector<double> c(static_cast<size_t>(2 * h - 1), 0.0);
    const size_t start = static_cast<size_t>(origin + m * h);
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < h; ++j) c[size_t(i + j)] += double(a[start + size_t(i)]) * b[start + size_t(j)];
    return c;
}

// The expected output over [origin, end) when the size N is set at `origin`
// (the output before the first boundary is 0): (N/2) * g^2 * the block
// convolutions, block m placed from origin + (m+1)*h on.
std::vector<double> expectedOutput(const std::vector<float>& a, const std::vector<float>& b, int64_t origin,
                                   int64_t end, int n, double g) {
    const int h = n / 2;
    std::vector<double> y(static_cast<size_t>(end - origin), 0.0);
    for (int64_t m = 0; origin + (m + 1) * h < end; ++m) {
        const auto c = blockConvolution(a, b, origin, h, m);
        for (size_t i = 0; i < c.size(); ++i) {
            const int64_t t = (m + 1) * h + static_cast<int64_t>(i);
            if (origin + t < end) y[size_t(t)] += (n / 2.0) * g * g * c[i];
        }
    }
    return y;
}

void expectOutputMatches(const std::vector<float>& out, const std::vector<double>& expected, int64_t origin) {
    double worst = 0.0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::fabs(out[size_t(origin) + i] - expected[i]));
    const double peak = peakOf(expected);
    ASSERT_GT(peak, 0.0);
    EXPECT_LT(worst / peak, 1e-5) << "from " << origin;
}

struct CrossCase {
    int n;
    float gain;
    int32_t mostBlock;  // random block sizes up to this (several boundaries per block when above N/2)
};
void PrintTo(const CrossCase& c, std::ostream* os) {
    *os << "N " << c.n << " gain " << c.gain << " blocks up to " << c.mostBlock;
}

class CConvolverCase : public ::testing::TestWithParam<CrossCase> {};

TEST_P(CConvolverCase, OutputAndFramesAreTheScaledBlockConvolution) {
    const CrossCase c = GetParam();
    const int n = c.n, h = n / 2;
    const uint32_t seed = 500u + static_cast<uint32_t>(n) + static_cast<uint32_t>(c.mostBlock);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const int64_t total = (n >= 4096 ? 5 : 12) * h + 37;
    const std::vector<float> a = noise(size_t(total), seed), b = noise(size_t(total), seed + 1);

    AudioRig rig("CConvolver");
    rig.input("Audio In A", a);
    rig.input("Audio In B", b);
    rig.streamingAt(0, "Audio In A", true);
    rig.streamingAt(0, "Audio In B", true);
    rig.intAt(0, "FFT Size", sizeIndexFor(n));
    rig.floatAt(0, "Gain", c.gain);
    rig.runTo(total, BlockSizes::random(seed + 2, c.mostBlock));

    for (int t = 0; t < h; ++t) ASSERT_EQ(rig.output("Audio Out")[size_t(t)], 0.0f) << t;
    expectOutputMatches(rig.output("Audio Out"), expectedOutput(a, b, 0, total, n, c.gain), 0);

    // One frame per boundary, stamped at it, (N/2 + 1) bins: bin k of the
    // block convolution's DFT times g^2, bins 0 and N/2 halved.
    const auto frames = rig.records(standin::HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(frames.size(), size_t((total - 1) / h));
    const double g2 = double(c.gain) * c.gain;
    for (size_t m = 0; m < frames.size(); ++m) {
        EXPECT_EQ(frames[m].time, int64_t(m + 1) * h) << m;
        ASSERT_EQ(frames[m].record.bytes.size(), size_t(8 * (h + 1)));
        if (m != 0 && m != frames.size() - 1) continue;  // the DFT check on the first and last frame
        std::vector<double> conv = blockConvolution(a, b, 0, h, int64_t(m));
        conv.resize(size_t(n), 0.0);
        const auto dft = reference_dft::realDft(conv);
        std::vector<float> bins(size_t(2 * (h + 1)));
        std::memcpy(bins.data(), frames[m].record.bytes.data(), bins.size() * 4);
        double worst = 0.0, peak = 0.0;
        for (int k = 0; k <= h; ++k) {
            const std::complex<double> z = dft[size_t(k)] * (g2 * ((k == 0 || k == h) ? 0.5 : 1.0));
            worst = std::max(worst, std::abs(z - std::complex<double>(bins[size_t(2 * k)], bins[size_t(2 * k + 1)])));
            peak = std::max(peak, std::abs(z));
        }
        EXPECT_LT(worst / peak, 1e-5) << "frame " << m;
    }
    EXPECT_EQ(rig.dsp().guardViolations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CConvolverCase,
                         ::testing::Values(CrossCase{256, 1.0f, 1500}, CrossCase{256, 0.5f, 40},
                                           CrossCase{1024, -2.0f, 3000}, CrossCase{4096, 0.25f, 8192}));

// Gain 0.5 gives a quarter of the frames and the audio at gain 1.
TEST(CConvolver, HalfTheGainGivesAQuarterOfTheOutput) {
    const std::vector<float> a = noise(3000, 71), b = noise(3000, 72);
    std::vector<float> outputs[2];
    std::vector<Timed> frames[2];
    const float gains[2] = {1.0f, 0.5f};
    for (int i = 0; i < 2; ++i) {
        AudioRig rig("CConvolver");
        rig.input("Audio In A", a);
        rig.input("Audio In B", b);
        rig.floatAt(0, "Gain", gains[i]);
        rig.streamingAt(0, "Audio In A", true);
        rig.runTo(3000, 100);
        outputs[i] = rig.output("Audio Out");
        frames[i] = rig.records(standin::HostRecord::Output, "Spectrum Out");
    }
    for (size_t t = 0; t < outputs[0].size(); ++t) ASSERT_EQ(outputs[1][t], 0.25f * outputs[0][t]) << t;
    ASSERT_EQ(frames[0].size(), frames[1].size());
    ASSERT_FALSE(frames[0].empty());
    for (size_t m = 0; m < frames[0].size(); ++m) {
        const auto& full = frames[0][m].record.bytes;
        const auto& quarter = frames[1][m].record.bytes;
        ASSERT_EQ(full.size(), quarter.size());
        for (size_t i = 0; i < full.size(); i += 4) {
            float x, y;
            std::memcpy(&x, full.data() + i, 4);
            std::memcpy(&y, quarter.data() + i, 4);
            ASSERT_EQ(y, 0.25f * x) << "frame " << m << " float " << i / 4;
        }
    }
}

// Without a size (no defaults delivered) the output is 0 and no frame goes
// out; the size's arrival starts the blocks there, a size change restarts
// them (the result blocks cleared), and an index out of range changes
// nothing.
TEST(CConvolver, NothingRunsBeforeASizeAndASizeChangeRestarts) {
    standin::DspOptions options;
    options.sendDefaults = false;
    AudioRig rig("CConvolver", options);
    const int64_t total = 7000, first = 1001, second = 3333;
    const std::vector<float> a = noise(size_t(total), 81), b = noise(size_t(total), 82);
    rig.input("Audio In A", a);
    rig.input("Audio In B", b);
    rig.streamingAt(0, "Audio In A", true);
    rig.streamingAt(0, "Audio In B", true);
    rig.floatAt(0, "Gain", 1.0f);
    rig.intAt(500, "FFT Size", 7);  // out of range: still no size
    rig.intAt(first, "FFT Size", 1);
    rig.intAt(2000, "FFT Size", -1);  // out of range: N stays 512
    rig.intAt(second, "FFT Size", 0);
    rig.intAt(5000, "FFT Size", INT_MAX);
    rig.runTo(total, BlockSizes::random(83, 600));

    const auto& y = rig.output("Audio Out");
    for (int64_t t = 0; t < first; ++t) ASSERT_EQ(y[size_t(t)], 0.0f) << t;
    expectOutputMatches(y, expectedOutput(a, b, first, second, 512, 1.0), first);
    expectOutputMatches(y, expectedOutput(a, b, second, total, 256, 1.0), second);

    const auto frames = rig.records(standin::HostRecord::Output, "Spectrum Out");
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().time, first + 256);
    for (const auto& f : frames) {
        const bool before = f.time < second;
        EXPECT_EQ(f.record.bytes.size(), before ? 8u * 257 : 8u * 129);
        EXPECT_EQ((f.time - (before ? first : second)) % (before ? 256 : 128), 0) << f.time;
    }
}

// The inputs stop streaming (A a little before B) and the host holds their
// last samples. The output streams on from B's stop and plays the block in
// progress and the two after it, computed on the held inputs, so that it is
// the block convolution of everything that went in up to the second boundary
// after the one that completes the last streamed sample's block; it stops
// streaming on that boundary's sample, holds it (silence for inputs held at
// 0, the steady product of two held constants otherwise), and the object
// sleeps. B streaming again during a tail takes the module back to its
// normal running (the output stays announced streaming) until the next stop.
struct TailCase {
    int n;
    int64_t stop;  // B stops here, A 77 samples earlier
    float heldA, heldB;
    int32_t mostBlock;
    int64_t pause = 0;  // if set, A stops 77 samples before it and B pauses there for 100 samples
};
void PrintTo(const TailCase& c, std::ostream* os) {
    *os << "N " << c.n << " stop " << c.stop << " held " << c.heldA << ", " << c.heldB << " blocks up to "
        << c.mostBlock;
    if (c.pause) *os << " pause " << c.pause;
}

class CConvolverTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(CConvolverTail, PlaysWhatWentInThenHoldsAndSleeps) {
    const TailCase c = GetParam();
    const int h = c.n / 2;
    const int64_t stopA = (c.pause ? c.pause : c.stop) - 77, total = c.stop + 5 * h + 500;
    const uint32_t seed = 600u + static_cast<uint32_t>(c.stop);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::vector<float> a = noise(size_t(total), seed), b = noise(size_t(total), seed + 1);
    std::fill(a.begin() + stopA, a.end(), c.heldA);
    std::fill(b.begin() + c.stop, b.end(), c.heldB);
    if (c.pause) std::fill(b.begin() + c.pause, b.begin() + c.pause + 100, b[size_t(c.pause)]);

    AudioRig rig("CConvolver");
    rig.input("Audio In A", a);
    rig.input("Audio In B", b);
    rig.streamingAt(0, "Audio In A", true);
    rig.streamingAt(0, "Audio In B", true);
    rig.intAt(0, "FFT Size", sizeIndexFor(c.n));
    rig.floatAt(0, "Gain", 0.5f);
    rig.streamingAt(stopA, "Audio In A", false);
    rig.streamingAt(c.stop, "Audio In B", false);
    if (c.pause) {
        rig.streamingAt(c.pause, "Audio In B", false);
        rig.streamingAt(c.pause + 100, "Audio In B", true);
    }
    rig.runTo(total, BlockSizes::random(seed + 2, c.mostBlock));

    const int64_t completing = (c.stop + h - 1) / h * h;  // the boundary that completes B's last block
    const int64_t end = completing + 2 * h;
    const auto streaming = rig.records(standin::HostRecord::Streaming, "Audio Out");
    ASSERT_EQ(streaming.size(), 2u);
    EXPECT_EQ(streaming[0].record.streaming, 1);
    EXPECT_EQ(streaming[0].time, c.pause ? c.pause : c.stop);
    EXPECT_EQ(streaming[1].record.streaming, 0);
    EXPECT_EQ(streaming[1].time, end);

    const auto& y = rig.output("Audio Out");
    const auto expected = expectedOutput(a, b, 0, end + 1, c.n, 0.5);
    expectOutputMatches(y, expected, 0);
    const double steady = (c.n / 2.0) * 0.25 * h * double(c.heldA) * c.heldB;
    if (steady == 0.0) {
        EXPECT_EQ(y[size_t(end)], 0.0f);
    } else {
        EXPECT_NEAR(y[size_t(end)], steady, 1e-5 * peakOf(expected));
    }
    for (int64_t t = end; t < total; ++t) ASSERT_EQ(y[size_t(t)], y[size_t(end)]) << t;
    EXPECT_TRUE(rig.dsp().sleeping());
    EXPECT_EQ(rig.dsp().guardViolations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, CConvolverTail,
                         ::testing::Values(TailCase{1024, 3000, 0.0f, 0.0f, 700},   // mid-block
                                           TailCase{256, 1280, 0.0f, 0.0f, 1},      // on a boundary, block size 1
                                           TailCase{256, 1001, 0.5f, -0.25f, 300},  // held constants
                                           TailCase{2048, 5000, 0.0f, 0.0f, 4096},
                                           TailCase{512, 3000, 0.0f, 0.0f, 200, 1500}));

// NaN and infinite samples and a NaN gain: no crash, no write outside the
// buffers; a size change afterwards clears the result blocks.
TEST(CConvolver, NonFiniteInputIsSurvived) {
    std::vector<float> a = noise(6000, 91), b = noise(6000, 92);
    a[100] = std::numeric_limits<float>::quiet_NaN();
    b[900] = std::numeric_limits<float>::infinity();
    AudioRig rig("CConvolver");
    rig.input("Audio In A", a);
    rig.input("Audio In B", b);
    rig.streamingAt(0, "Audio In A", true);
    rig.floatAt(0, "Gain", std::numeric_limits<float>::quiet_NaN());
    rig.floatAt(1500, "Gain", 1.0f);
    rig.intAt(3000, "FFT Size", 2);
    rig.runTo(6000, BlockSizes::random(93, 500));
    EXPECT_EQ(rig.dsp().guardViolations(), 0);
    const auto& y = rig.output("Audio Out");
    for (size_t t = 3000; t < y.size(); ++t) ASSERT_TRUE(std::isfinite(y[t])) << t;
}

}  // namespace

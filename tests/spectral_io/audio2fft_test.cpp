// Audio2FFT through the stand-in host: frame timing and sizes, the bins of a
// cosine against a direct DFT, run modes, restarts and list values.
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "spectral_io_fixture.h"
#include "tests/common/reference_dft.h"

using namespace spectral_io;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct TimingCase {
    int n;
    int overlap;
    int32_t block;
};

class Audio2FFTTiming : public ::testing::TestWithParam<TimingCase> {};

// The first frame completes N samples after the restart, then one every hop;
// every frame holds N/2 + 1 bins, whatever the block size.
TEST_P(Audio2FFTTiming, FramesOneHopApartAfterTheFirstBlock) {
    const TimingCase c = GetParam();
    Analyser a(c.block, [](int64_t t) { return 0.25f * std::sin(0.01f * static_cast<float>(t)); });
    a.instance().setInt("FFT Size", sizeIndexFor(c.n));
    a.instance().setInt("Overlap", overlapIndexFor(c.overlap));
    a.instance().setStreaming("Audio In", true);
    a.runUntil(3 * c.n + 1);

    const int hop = c.n / c.overlap;
    const auto frames = a.frames();
    const int64_t expected = (a.now() - 1 - c.n) / hop + 1;  // frames stamped before now()
    ASSERT_EQ(static_cast<int64_t>(frames.size()), expected);
    for (size_t j = 0; j < frames.size(); ++j) {
        EXPECT_EQ(frames[j].time, c.n + static_cast<int64_t>(j) * hop) << "frame " << j;
        EXPECT_EQ(frames[j].bytes.size(), size_t(c.n / 2 * 8 + 8)) << "frame " << j;
    }
    EXPECT_EQ(a.instance().guardViolations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Audio2FFTTiming,
                         ::testing::Values(TimingCase{1024, 4, 64}, TimingCase{256, 2, 17}, TimingCase{256, 8, 1},
                                           TimingCase{512, 4, 2027}, TimingCase{16384, 8, 2027}),
                         [](const auto& info) {
                             return "N" + std::to_string(info.param.n) + "_overlap" + std::to_string(info.param.overlap) +
                                    "_block" + std::to_string(info.param.block);
                         });

struct CosineCase {
    int n;
    bool window;
    int bin;
    double phase;
};

class Audio2FFTCosine : public ::testing::TestWithParam<CosineCase> {};

// The first frame covers samples 0..N-1. Its bins match a direct DFT (in
// double) of the same block times the analysis window, scaled so that a bin
// reads as its sinusoid's amplitude; with the window off a cosine of
// amplitude A and phase p lands in its bin as A*(cos p, sin p).
TEST_P(Audio2FFTCosine, BinsOfTheFirstFrame) {
    const CosineCase c = GetParam();
    const double amplitude = 0.8;
    auto x = [&](int64_t t) { return amplitude * std::cos(2.0 * kPi * c.bin * double(t) / c.n + c.phase); };
    Analyser a(256, [&](int64_t t) { return static_cast<float>(x(t)); });
    a.instance().setInt("FFT Size", sizeIndexFor(c.n));
    a.instance().setInt("Overlap", 0);
    a.instance().setInt("Window", c.window ? 1 : 0);
    a.instance().setStreaming("Audio In", true);
    a.runUntil(c.n + 1);
    const auto frames = a.frames();
    ASSERT_FALSE(frames.empty());
    const Frame& f = frames[0];
    ASSERT_EQ(f.bins(), c.n / 2 + 1);

    std::vector<double> block(static_cast<size_t>(c.n));
    for (int t = 0; t < c.n; ++t) {
        const double w = c.window ? 1.0 + std::cos(2.0 * kPi * t / (c.n - 1) - kPi) : 1.0;
        block[size_t(t)] = static_cast<double>(static_cast<float>(x(t))) * w;
    }
    const std::vector<std::complex<double>> expected = reference_dft::frameOf(block);
    double worst = 0.0;
    for (int k = 0; k <= c.n / 2; ++k)
        worst = std::max(worst, std::abs(std::complex<double>(f.re(k), f.im(k)) - expected[size_t(k)]));
    EXPECT_LT(worst, 2e-5);

    const bool edge = c.bin == 0 || c.bin == c.n / 2;
    if (!c.window) {
        EXPECT_NEAR(f.re(c.bin), amplitude * std::cos(c.phase), 1e-5);
        EXPECT_NEAR(f.im(c.bin), edge ? 0.0 : amplitude * std::sin(c.phase), 1e-5);
    } else if (!edge) {
        // A Hann window of mean about 1 keeps the amplitude in the bin and
        // puts half of it, inverted, in each neighbour.
        EXPECT_NEAR(std::hypot(f.re(c.bin), f.im(c.bin)), amplitude, 0.01 * amplitude);
        EXPECT_NEAR(std::arg(std::complex<double>(f.re(c.bin), f.im(c.bin))), c.phase, 0.01);
        EXPECT_NEAR(std::hypot(f.re(c.bin + 1), f.im(c.bin + 1)), amplitude / 2, 0.01 * amplitude);
        EXPECT_NEAR(std::hypot(f.re(c.bin + 5), f.im(c.bin + 5)), 0.0, 0.01 * amplitude);
    }
}

INSTANTIATE_TEST_SUITE_P(Bins, Audio2FFTCosine,
                         ::testing::Values(CosineCase{256, false, 5, 0.0}, CosineCase{1024, false, 37, 1.1},
                                           CosineCase{1024, false, 0, 0.0},    // a constant: DC only
                                           CosineCase{256, false, 128, 0.0},   // Nyquist
                                           CosineCase{256, true, 5, 0.0}, CosineCase{1024, true, 37, -2.0},
                                           CosineCase{2048, true, 300, 0.7}),
                         [](const auto& info) {
                             return "N" + std::to_string(info.param.n) + (info.param.window ? "_window" : "_nowindow") +
                                    "_bin" + std::to_string(info.param.bin) + "_case" + std::to_string(info.index);
                         });

// Stop and resume, by the run-mode pin (mode 0, then 1) or by the input's
// streaming state under mode 2. N = 256, overlap 4 (hop 64), block 64: the
// stop comes at 1034; the four frames in progress are still sent, then none;
// after the resume at 1536 frames follow on the old hop boundaries.
struct RunModeCase {
    const char* name;
    bool byStreaming;
};

class Audio2FFTRunMode : public ::testing::TestWithParam<RunModeCase> {};

TEST_P(Audio2FFTRunMode, FinishesFramesInProgressThenResumesOnTheHopGrid) {
    const RunModeCase c = GetParam();
    Analyser a(64, [](int64_t t) { return 0.1f * static_cast<float>(t % 7); });
    a.instance().setInt("FFT Size", 0);
    a.instance().setInt("Overlap", 1);
    a.instance().setInt("Run Mode", c.byStreaming ? 2 : 1);
    a.instance().setStreaming("Audio In", true);
    a.runUntil(1024);

    if (c.byStreaming)
        a.instance().setStreaming("Audio In", false, 10);
    else
        a.instance().setInt("Run Mode", 0, 10);
    a.runUntil(1536);
    const auto finishing = a.framesFrom(1034);
    ASSERT_EQ(finishing.size(), 4u);
    EXPECT_EQ(finishing.front().time, 1088);
    EXPECT_EQ(finishing.back().time, 1280);

    if (c.byStreaming)
        a.instance().setStreaming("Audio In", true, 0);
    else
        a.instance().setInt("Run Mode", 1, 0);
    a.runUntil(2048);
    const auto resumed = a.framesFrom(1281);
    ASSERT_EQ(resumed.size(), 8u);
    for (size_t j = 0; j < resumed.size(); ++j) EXPECT_EQ(resumed[j].time, 1536 + 64 * int64_t(j));
}

INSTANTIATE_TEST_SUITE_P(Modes, Audio2FFTRunMode,
                         ::testing::Values(RunModeCase{"mode0", false}, RunModeCase{"mode2", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Audio2FFT, Mode2WithAnInputThatNeverStreamsSendsNothing) {
    Analyser a(128, nullptr);
    a.instance().setInt("FFT Size", 0);
    a.instance().setInt("Overlap", 0);
    a.instance().setInt("Run Mode", 2);
    a.runUntil(4096);
    EXPECT_TRUE(a.frames().empty());
}

// A change of size or overlap restarts every buffer: frames in progress are
// dropped and the next frame comes N samples after the change.
struct RestartCase {
    const char* pin;
    int32_t value;
    int newN;
    int newHop;
};

class Audio2FFTRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Audio2FFTRestart, NextFrameComesNSamplesAfterTheChange) {
    const RestartCase c = GetParam();
    Analyser a(100, [](int64_t t) { return 0.01f * static_cast<float>(t % 13); });
    a.instance().setInt("FFT Size", 2);     // N = 1024
    a.instance().setInt("Overlap", 1);  // hop 256
    a.instance().setStreaming("Audio In", true);
    a.runUntil(3000);
    a.instance().setInt(c.pin, c.value, 37);  // at 3037
    a.runUntil(3037 + c.newN + 4 * c.newHop + 1);
    const auto after = a.framesFrom(3037);
    ASSERT_EQ(after.size(), 5u);
    for (size_t j = 0; j < after.size(); ++j) {
        EXPECT_EQ(after[j].time, 3037 + c.newN + int64_t(j) * c.newHop);
        EXPECT_EQ(after[j].bytes.size(), size_t(c.newN / 2 * 8 + 8));
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, Audio2FFTRestart,
                         ::testing::Values(RestartCase{"Overlap", 2, 1024, 128},  // overlap 8
                                           RestartCase{"FFT Size", 1, 512, 128}),    // N = 512, overlap 4
                         [](const auto& info) { return std::string(info.param.pin) == "FFT Size" ? "size" : "overlap"; });

// List values outside 0..6 (size) and 0..2 (overlap) are ignored: the pin
// keeps its last valid value. Nothing is collected or sent until both are
// known.
TEST(Audio2FFT, ListValuesOutOfRangeAreIgnored) {
    standin::DspOptions options;
    options.sendDefaults = false;
    Analyser a(64, [](int64_t t) { return 0.3f * std::cos(0.2f * static_cast<float>(t)); }, options);
    a.instance().setStreaming("Audio In", true);
    a.instance().setInt("FFT Size", 9);
    a.instance().setInt("Overlap", -1);
    a.runUntil(2048);
    a.instance().setInt("FFT Size", 0);  // N = 256, overlap still unknown
    a.runUntil(4096);
    EXPECT_TRUE(a.frames().empty());

    a.instance().setInt("Overlap", 0);  // at 4096: hop 128
    a.runUntil(8192);
    a.instance().setInt("FFT Size", 7);
    a.instance().setInt("Overlap", 3, 5);
    a.instance().setInt("FFT Size", -2147483647 - 1, 9);
    a.runUntil(12288);
    const auto frames = a.frames();
    ASSERT_EQ(frames.size(), size_t((12288 - 1 - 4096 - 256) / 128 + 1));
    for (size_t j = 0; j < frames.size(); ++j) {
        EXPECT_EQ(frames[j].time, 4096 + 256 + 128 * int64_t(j));
        EXPECT_EQ(frames[j].bytes.size(), 1032u);
    }
}

// Audio2FFT runs every block: it never asks to sleep, even with a silent,
// non-streaming input and no countdown.
TEST(Audio2FFT, NeverSleeps) {
    Analyser a(256, nullptr);
    for (int i = 0; i < 40; ++i) a.runBlock();
    EXPECT_TRUE(a.instance().records(standin::HostRecord::SleepRequest).empty());
    EXPECT_EQ(a.instance().blocksRun(), 40);
    EXPECT_FALSE(a.instance().sleeping());
    EXPECT_FALSE(a.frames().empty());  // defaults: N = 1024, overlap 4, running
}

}  // namespace

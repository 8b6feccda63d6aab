// FFT2Audio through the stand-in host: a frame plays N samples through the
// synthesis window from its block position, streaming and sleep follow the
// slots, invalid frames change nothing, and implausible spacings, size
// changes and a ninth frame behave as whole-frame drops.
#include <cmath>
#include <vector>

#include "spectral_io_fixture.h"

using namespace spectral_io;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Synthesis window value for overlap v at index i of N, from its definition.
double synthesis(int n, int v, int i) {
    const double c = std::cos(2.0 * kPi * i / (n - 1) - kPi);
    return (c + 1.0) / (v * (c * c + 1.0));
}

// A frame of N points holding one bin (re, im) and nothing else.
std::vector<uint8_t> oneBinFrame(int n, int bin, float re, float im = 0.0f, size_t extraBytes = 0) {
    std::vector<float> bins(static_cast<size_t>(n + 2), 0.0f);
    bins[size_t(2 * bin)] = re;
    bins[size_t(2 * bin + 1)] = im;
    auto bytes = frameBytes(bins);
    bytes.resize(bytes.size() + extraBytes, 0xEE);
    return bytes;
}

// An FFT2Audio object run in fixed blocks, its output gathered in one vector.
class Player {
public:
    explicit Player(int32_t block, standin::DspOptions options = {})
        : block_(block), instance_(pack(), "FFT2Audio", options) {}

    standin::DspInstance& instance() { return instance_; }
    // Queues a frame at absolute time t, which must lie in the next block.
    void frameAt(int64_t t, const std::vector<uint8_t>& bytes) {
        instance_.setValue("Spectrum In", bytes, static_cast<int32_t>(t - now()));
    }
    int64_t now() const { return static_cast<int64_t>(out_.size()); }
    void runBlock() {
        instance_.run(block_);
        const float* y = instance_.audio("Audio Out");
        out_.insert(out_.end(), y, y + block_);
    }
    void runUntil(int64_t t) {
        while (now() < t) runBlock();
    }
    const std::vector<float>& out() const { return out_; }
    std::vector<standin::HostRecord> streaming() const {
        return instance_.records(standin::HostRecord::Streaming, "Audio Out");
    }
    int64_t timeOf(const standin::HostRecord& r) const { return r.block * block_ + r.blockPosition; }

private:
    int32_t block_;
    standin::DspInstance instance_;
    std::vector<float> out_;
};

// One frame (bin 5 = (1, 0), a cosine of amplitude 1) arriving at 37: it
// plays its 1024 samples through the window for overlap 2, the output
// streams from 37 and stops at 37 + 1024, then the module sleeps after the
// host's countdown.
TEST(FFT2Audio, OneFramePlaysNSamplesThenStopsStreamingAndSleeps) {
    standin::DspOptions options;
    options.sleepCountdown = 64;
    Player p(256, options);
    p.frameAt(37, oneBinFrame(1024, 5, 1.0f));
    p.runUntil(2048);

    const auto& y = p.out();
    for (int64_t t = 0; t < 37; ++t) ASSERT_EQ(y[size_t(t)], 0.0f) << t;
    double worst = 0.0;
    for (int i = 0; i < 1024; ++i) {
        const double expected = std::cos(2.0 * kPi * 5 * i / 1024) * synthesis(1024, 2, i);
        worst = std::max(worst, std::fabs(y[size_t(37 + i)] - expected));
    }
    EXPECT_LT(worst, 2e-6);
    for (size_t t = 37 + 1024; t < 2048; ++t) ASSERT_EQ(y[t], 0.0f) << t;

    const auto s = p.streaming();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].streaming, 1);
    EXPECT_EQ(p.timeOf(s[0]), 37);
    EXPECT_EQ(s[1].streaming, 0);
    EXPECT_EQ(p.timeOf(s[1]), 37 + 1024);
    EXPECT_FALSE(p.instance().records(standin::HostRecord::SleepRequest).empty());
    EXPECT_TRUE(p.instance().sleeping());
    EXPECT_EQ(p.instance().guardViolations(), 0);
}

// Invalid frames (sizes outside 1032..65551 or with N not a power of two)
// have no effect at all, also while a frame plays; 1 to 7 trailing bytes are
// ignored.
TEST(FFT2Audio, InvalidFramesChangeNothing) {
    Player reference(128), probed(128);
    for (Player* p : {&reference, &probed}) p->frameAt(10, oneBinFrame(256, 3, 0.5f));
    for (size_t size : {size_t(0), size_t(1031), size_t(1040), size_t(65552), size_t(4), size_t(2048)})
        probed.instance().setValue("Spectrum In", std::vector<uint8_t>(size, 0x41), 20);
    for (Player* p : {&reference, &probed}) p->runUntil(128);
    for (Player* p : {&reference, &probed}) p->frameAt(138, oneBinFrame(256, 7, 0.25f, 0.1f));
    probed.instance().setValue("Spectrum In", std::vector<uint8_t>(1031, 0), 100);
    for (Player* p : {&reference, &probed}) p->runUntil(1024);
    EXPECT_EQ(probed.out(), reference.out());
    EXPECT_EQ(probed.streaming().size(), reference.streaming().size());

    Player alone(128), padded(128);
    alone.frameAt(5, oneBinFrame(256, 9, 0.7f));
    padded.frameAt(5, oneBinFrame(256, 9, 0.7f, 0.0f, 7));  // 1039 bytes
    alone.runUntil(512);
    padded.runUntil(512);
    EXPECT_EQ(padded.out(), alone.out());
    EXPECT_NE(alone.out()[100], 0.0f);
}

TEST(FFT2Audio, OnlyInvalidFramesNeverStream) {
    Player p(64);
    p.instance().setValue("Spectrum In", std::vector<uint8_t>(1040, 0), 3);
    p.instance().setValue("Spectrum In", {}, 9);
    p.runUntil(512);
    EXPECT_TRUE(p.streaming().empty());
    for (float v : p.out()) ASSERT_EQ(v, 0.0f);
}

// DC frames (bin 0 = 1): the output is the sum of the playing frames'
// synthesis windows, so each drop shows as a missing window.
TEST(FFT2Audio, ImplausibleSpacingStopsThePlayingFrame) {
    Player p(100);
    p.frameAt(0, oneBinFrame(1024, 0, 1.0f));
    p.runUntil(600);
    p.frameAt(600, oneBinFrame(1024, 0, 1.0f));  // 1024 / 600 = 1: no overlap estimate
    p.runUntil(2000);
    const auto& y = p.out();
    for (int i = 0; i < 600; ++i) ASSERT_NEAR(y[size_t(i)], synthesis(1024, 2, i), 1e-6) << i;
    for (int i = 0; i < 1024; ++i) ASSERT_NEAR(y[size_t(600 + i)], synthesis(1024, 2, i), 1e-6) << 600 + i;
    EXPECT_EQ(y[1624], 0.0f);
}

// Two frames with no sample played in between (empty blocks): no overlap
// estimate, so the first frame is dropped and only the second plays (no
// division by zero, no doubled output).
TEST(FFT2Audio, FramesWithNoSamplePlayedBetweenThemGiveNoEstimate) {
    standin::DspInstance p(pack(), "FFT2Audio");
    p.run(64);
    p.setValue("Spectrum In", oneBinFrame(1024, 0, 1.0f), 0);
    p.run(0);
    p.setValue("Spectrum In", oneBinFrame(1024, 0, 1.0f), 0);
    p.run(0);
    p.run(512);
    const float* y = p.audio("Audio Out");
    for (int i = 0; i < 512; ++i) ASSERT_NEAR(y[i], synthesis(1024, 2, i), 1e-6) << i;
}

TEST(FFT2Audio, AFrameOfAnotherSizeStopsEverySlot) {
    Player p(100);
    p.frameAt(0, oneBinFrame(1024, 0, 1.0f));
    p.runUntil(300);
    p.frameAt(300, oneBinFrame(512, 0, 1.0f));  // 2056 bytes after 4104
    p.runUntil(1500);
    const auto& y = p.out();
    for (int i = 0; i < 512; ++i) ASSERT_NEAR(y[size_t(300 + i)], synthesis(512, 2, i), 1e-6) << 300 + i;
    EXPECT_EQ(y[812], 0.0f);
    const auto s = p.streaming();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(p.timeOf(s[1]), 812);
}

// Frames 120 samples apart at N = 1024 (1024 / 120 = 8): the frame at 960
// arrives while the eight frames 0..840 play and is ignored; at 1024..1079
// only the frames of 120..840 play, through the window for overlap 8 (the
// estimate came with the second frame, and the first frame plays with it too).
TEST(FFT2Audio, ANinthFrameWhileEightPlayIsIgnored) {
    Player p(40);
    for (int j = 0; j <= 8; ++j) {
        p.runUntil(120 * j);
        p.frameAt(120 * j, oneBinFrame(1024, 0, 1.0f));
    }
    p.runUntil(1080);
    const auto& y = p.out();
    for (int t = 1024; t < 1080; ++t) {
        double expected = 0.0;
        for (int j = 1; j <= 7; ++j) expected += synthesis(1024, 8, t - 120 * j);
        ASSERT_NEAR(y[size_t(t)], expected, 1e-5) << t;
    }
}

}  // namespace

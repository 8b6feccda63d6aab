// FreezeConv through the stand-in host: input A passes unchanged while the
// gate is low; while it is high, input B is convolved with the kernel being
// recorded from input A since the opening, checked against a model of the
// recording in double; openings and closings take effect at their sample,
// also in the middle of a block, and each opening starts a fresh kernel.
// When the inputs stop with the gate open, the pending response plays out,
// then the output holds, stops streaming and the object sleeps.
#include <cmath>
#include <limits>
#include <vector>

#include "convolution_rig.h"

using namespace convolution;

namespace {

constexpr int kKernel = 1024;

// The output while the gate is open from `open` on: kernel[j] = a(open + j)
// for j < 1024, recorded at open + j. The product kernel[0] * b(t) is direct;
// b(s) for s after the opening sample spreads kernel[j] * b(s) (j >= 1) to
// t = s + j using the kernel as recorded at s, so term j counts once
// s = t - j >= open + j.
double modelOutput(const std::vector<float>& a, const std::vector<float>& b, int64_t open, int64_t t) {
    double y = double(a[size_t(open)]) * b[size_t(t)];
    for (int64_t j = 1; j < kKernel && 2 * j <= t - open; ++j) y += double(a[size_t(open + j)]) * b[size_t(t - j)];
    return y;
}

// A FreezeConv with both inputs and the gate streaming from time 0.
struct FreezeRig : AudioRig {
    FreezeRig(const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& gate)
        : AudioRig("FreezeConv") {
        input("Audio In A", a);
        input("Audio In B", b);
        input("Gate", gate);
        for (const char* pin : {"Audio In A", "Audio In B", "Gate"}) streamingAt(0, pin, true);
    }
};

std::vector<float> gateOpenBetween(size_t total, std::initializer_list<std::pair<int64_t, int64_t>> spans) {
    std::vector<float> g(total, 0.0f);
    for (auto [from, to] : spans)
        for (int64_t t = from; t < to; ++t) g[size_t(t)] = 1.0f;
    return g;
}

// A low gate (0, negative, NaN) passes input A bit for bit.
TEST(FreezeConv, LowGatePassesInputAUnchanged) {
    const size_t total = 3000;
    const std::vector<float> a = noise(total, 101), b = noise(total, 102);
    std::vector<float> gate(total);
    const float lows[] = {0.0f, -0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), -1e-30f};
    for (size_t t = 0; t < total; ++t) gate[t] = lows[t % 5];
    FreezeRig rig(a, b, gate);
    rig.runTo(int64_t(total), BlockSizes::random(103, 400));
    EXPECT_EQ(rig.output("Audio Out"), a);
}

// A two-tap kernel (k0, k1) recorded at the opening (mid-block) convolves B:
// k0*b(t) from the opening, plus k1*b(t-1) once b(t-1) came after the tap.
TEST(FreezeConv, TwoTapKernelConvolvesInputB) {
    const size_t total = 2000;
    const int64_t open = 333;
    std::vector<float> a = noise(total, 111);
    const float k0 = 0.75f, k1 = -0.5f;
    for (int64_t t = open; t < int64_t(total); ++t) a[size_t(t)] = 0.0f;
    a[size_t(open)] = k0;
    a[size_t(open + 1)] = k1;
    const std::vector<float> b = noise(total, 112);
    FreezeRig rig(a, b, gateOpenBetween(total, {{open, int64_t(total)}}));
    rig.runTo(int64_t(total), 256);

    const auto& y = rig.output("Audio Out");
    for (int64_t t = 0; t < open; ++t) ASSERT_EQ(y[size_t(t)], a[size_t(t)]) << t;
    EXPECT_FLOAT_EQ(y[size_t(open)], k0 * b[size_t(open)]);
    EXPECT_FLOAT_EQ(y[size_t(open + 1)], k0 * b[size_t(open + 1)]);
    for (int64_t t = open + 2; t < int64_t(total); ++t)
        ASSERT_NEAR(y[size_t(t)], k0 * b[size_t(t)] + k1 * b[size_t(t - 1)], 1e-6) << t;
}

// A unit impulse on A at the opening: the output is B while the gate stays open.
TEST(FreezeConv, UnitKernelPassesInputB) {
    const size_t total = 4000;
    const int64_t open = 100;
    std::vector<float> a(total, 0.0f);
    a[size_t(open)] = 1.0f;
    const std::vector<float> b = noise(total, 121);
    FreezeRig rig(a, b, gateOpenBetween(total, {{open, int64_t(total)}}));
    rig.runTo(int64_t(total), BlockSizes::random(122, 300));
    const auto& y = rig.output("Audio Out");
    for (int64_t t = open; t < int64_t(total); ++t) ASSERT_EQ(y[size_t(t)], b[size_t(t)]) << t;
}

// A full random kernel recorded from noise on A (all 1024 taps, A going on
// past the 1024th sample, which is not recorded); the gate falls mid-block
// (A passes from that sample) and rises again, recording a fresh kernel.
TEST(FreezeConv, RecordedKernelOpeningsAndClosings) {
    const size_t total = 12000;
    const int64_t open1 = 77, close1 = 4501, open2 = 6003;
    const std::vector<float> a = noise(total, 131, 0.1f), b = noise(total, 132);
    FreezeRig rig(a, b, gateOpenBetween(total, {{open1, close1}, {open2, int64_t(total)}}));
    rig.runTo(int64_t(total), BlockSizes::random(133, 700));

    const auto& y = rig.output("Audio Out");
    for (int64_t t = 0; t < int64_t(total); ++t) {
        const bool first = t >= open1 && t < close1, second = t >= open2;
        if (!first && !second) {
            ASSERT_EQ(y[size_t(t)], a[size_t(t)]) << t;
            continue;
        }
        ASSERT_NEAR(y[size_t(t)], modelOutput(a, b, first ? open1 : open2, t), 2e-5) << t;
    }
}

// A gate held open, inputs A and B stop streaming (A a little before B) and
// the host holds their last samples: the output streams on from B's stop for
// the 1023 samples that still carry B's streamed samples, computed on the held
// inputs, stops streaming on the sample after them, holds it (silence for B
// held at 0, the kernel's sum times B's held value otherwise) and the object
// sleeps. A gate that falls on the stop leaves nothing pending: input A
// passes on that sample and the object sleeps at once, as always.
struct FreezeTailCase {
    int64_t open, stop;  // B stops at `stop`, A 50 samples earlier
    float heldA, heldB;
    bool gateFallsAtStop;  // else the gate never streams and stays open
};
void PrintTo(const FreezeTailCase& c, std::ostream* os) {
    *os << "open " << c.open << " stop " << c.stop << " held " << c.heldA << ", " << c.heldB
        << (c.gateFallsAtStop ? " gate falls at the stop" : "");
}

class FreezeConvTail : public ::testing::TestWithParam<FreezeTailCase> {};

TEST_P(FreezeConvTail, PlaysWhatWentInThenHoldsAndSleeps) {
    const FreezeTailCase c = GetParam();
    const int64_t stopA = c.stop - 50, total = c.stop + 3000;
    std::vector<float> a = noise(size_t(total), 151, 0.1f), b = noise(size_t(total), 152);
    std::fill(a.begin() + stopA, a.end(), c.heldA);
    std::fill(b.begin() + c.stop, b.end(), c.heldB);
    std::vector<float> gate = gateOpenBetween(size_t(total), {{c.open, c.gateFallsAtStop ? c.stop : total}});
    AudioRig rig("FreezeConv");
    rig.input("Audio In A", a);
    rig.input("Audio In B", b);
    rig.input("Gate", gate);
    rig.streamingAt(0, "Audio In A", true);
    rig.streamingAt(0, "Audio In B", true);
    if (c.gateFallsAtStop) {
        rig.streamingAt(0, "Gate", true);
        rig.streamingAt(c.stop, "Gate", false);
    }
    rig.streamingAt(stopA, "Audio In A", false);
    rig.streamingAt(c.stop, "Audio In B", false);
    rig.runTo(total, BlockSizes::random(153, 500));

    const auto& y = rig.output("Audio Out");
    const auto streaming = rig.records(standin::HostRecord::Streaming, "Audio Out");
    EXPECT_TRUE(rig.dsp().sleeping());
    EXPECT_EQ(rig.dsp().guardViolations(), 0);
    if (c.gateFallsAtStop) {
        EXPECT_TRUE(streaming.empty());
        EXPECT_EQ(y[size_t(c.stop)], a[size_t(c.stop)]);
        return;
    }
    const int64_t end = c.stop + kKernel - 1;
    ASSERT_EQ(streaming.size(), 2u);
    EXPECT_EQ(streaming[0].record.streaming, 1);
    EXPECT_EQ(streaming[0].time, c.stop);
    EXPECT_EQ(streaming[1].record.streaming, 0);
    EXPECT_EQ(streaming[1].time, end);
    for (int64_t t = c.open; t <= end; ++t) ASSERT_NEAR(y[size_t(t)], modelOutput(a, b, c.open, t), 2e-5) << t;
    if (c.heldB == 0.0f) {
        EXPECT_EQ(y[size_t(end)], 0.0f);
    }
    for (int64_t t = end; t < total; ++t) ASSERT_EQ(y[size_t(t)], y[size_t(end)]) << t;
}

INSTANTIATE_TEST_SUITE_P(Stops, FreezeConvTail,
                         ::testing::Values(FreezeTailCase{100, 3000, 0.0f, 0.0f, false},  // whole kernel
                                           FreezeTailCase{2500, 3000, 0.0f, 0.0f, false},  // kernel still recording
                                           FreezeTailCase{100, 3000, 0.0f, 0.5f, false},   // B held at 0.5
                                           FreezeTailCase{100, 3000, 0.0f, 0.0f, true}));

// NaN and infinity on the inputs: no crash, no write outside the buffers, and
// a closing clears them from the kernel and the ring.
TEST(FreezeConv, NonFiniteInputIsSurvivedAndClearedByAClosing) {
    const size_t total = 6000;
    std::vector<float> a = noise(total, 141), b = noise(total, 142);
    a[210] = std::numeric_limits<float>::quiet_NaN();
    b[700] = std::numeric_limits<float>::infinity();
    FreezeRig rig(a, b, gateOpenBetween(total, {{200, 2000}, {3000, int64_t(total)}}));
    rig.runTo(int64_t(total), BlockSizes::random(143, 500));
    EXPECT_EQ(rig.dsp().guardViolations(), 0);
    const auto& y = rig.output("Audio Out");
    for (size_t t = 2000; t < total; ++t) ASSERT_TRUE(std::isfinite(y[t])) << t;
}

}  // namespace

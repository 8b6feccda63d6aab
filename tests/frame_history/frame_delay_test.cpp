// FrameDelay (class Delay): counting frames, clamping the delay to 0..50,
// moving the read position on a delay change and emptying the ring on a new
// frame size.
#include <gtest/gtest.h>

#include "tests/common/frame_rig.h"

using namespace frame_rig;
using standin::DspInstance;

namespace {

// Frame number f of a stream: every float distinct, so a frame is recognised
// by its first bin.
Bins numbered(int n, int f) {
    Bins bins = zeroBins(n);
    for (size_t i = 0; i < bins.size(); ++i) bins[i] = static_cast<float>(f) + 0.001f * static_cast<float>(i % 97);
    return bins;
}

class DelayRig {
public:
    explicit DelayRig(int delay) : dsp(pack(), "FrameDelay") {
        dsp.setInt("Delay Frames", delay);
        settle(dsp);
    }
    // Sends frame f of size n and returns the frame sent back (empty if none).
    Bins push(int n, int f, int32_t offset = 0) {
        const auto sent = sendFrame(dsp, "Spectrum In", frameBytes(numbered(n, f)), offset);
        if (sent.size() != 1) {
            ADD_FAILURE() << sent.size() << " frames sent for one";
            return {};
        }
        EXPECT_EQ(sent[0].pinIndex, dsp.pin("Spectrum Out"));
        EXPECT_EQ(sent[0].blockPosition, offset);
        return binsOf(sent[0].bytes);
    }
    DspInstance dsp;
};

// The frame number a sent frame carries, or -1 for an all-zero frame.
int frameNumber(const Bins& bins) {
    bool zero = true;
    for (float v : bins) zero = zero && v == 0.0f;
    return zero ? -1 : static_cast<int>(bins[0]);
}

struct DelayCase {
    int pinValue;
    int effective;
};

class FrameDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(FrameDelay, ReturnsTheFrameReceivedThatManyFramesEarlier) {
    const DelayCase c = GetParam();
    DelayRig rig(c.pinValue);
    const int frames = c.effective + 8;
    for (int f = 1; f <= frames; ++f) {
        const Bins out = rig.push(256, f, f % 50);
        ASSERT_EQ(out.size(), numbered(256, f).size());
        const int want = f > c.effective ? f - c.effective : -1;
        ASSERT_EQ(frameNumber(out), want) << "frame " << f;
        if (want > 0) {
            ASSERT_EQ(out, numbered(256, want)) << "frame " << f;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, FrameDelay,
                         ::testing::Values(DelayCase{0, 0}, DelayCase{3, 3}, DelayCase{50, 50}, DelayCase{-5, 0},
                                           DelayCase{99, 50}, DelayCase{INT32_MIN, 0}, DelayCase{INT32_MAX, 50}));

TEST(FrameDelay, ADelayChangeMovesOnlyTheReadPosition) {
    DelayRig rig(3);
    for (int f = 1; f <= 10; ++f) rig.push(512, f);
    rig.dsp.setInt("Delay Frames", 1);
    // Frame 11 arrives: the frame sent is the one received just before it.
    EXPECT_EQ(frameNumber(rig.push(512, 11)), 10);
    EXPECT_EQ(frameNumber(rig.push(512, 12)), 11);
    // Lengthening reaches back into frames already stored.
    rig.dsp.setInt("Delay Frames", 6);
    EXPECT_EQ(frameNumber(rig.push(512, 13)), 7);
    // Setting the same delay again does not move anything.
    rig.dsp.setInt("Delay Frames", 6);
    EXPECT_EQ(frameNumber(rig.push(512, 14)), 8);
    // Delay 0 in the same event as a frame: that frame comes straight back.
    rig.dsp.setInt("Delay Frames", 0, 5);
    EXPECT_EQ(frameNumber(rig.push(512, 15, 5)), 15);
}

TEST(FrameDelay, ANewFrameSizeEmptiesTheRing) {
    DelayRig rig(2);
    for (int f = 1; f <= 5; ++f) rig.push(1024, f);
    // 256 points: the ring restarts, two empty frames of the new size first.
    Bins out = rig.push(256, 6);
    EXPECT_EQ(out.size(), zeroBins(256).size());
    EXPECT_EQ(frameNumber(out), -1);
    EXPECT_EQ(frameNumber(rig.push(256, 7)), -1);
    EXPECT_EQ(frameNumber(rig.push(256, 8)), 6);
    // Back to 1024: nothing of the old 1024-point frames survives.
    EXPECT_EQ(frameNumber(rig.push(1024, 9)), -1);
    EXPECT_EQ(frameNumber(rig.push(1024, 10)), -1);
    EXPECT_EQ(frameNumber(rig.push(1024, 11)), 9);

    // With delay 0 a new size passes straight through.
    DelayRig direct(0);
    direct.push(1024, 1);
    EXPECT_EQ(frameNumber(direct.push(2048, 2)), 2);
}

}  // namespace

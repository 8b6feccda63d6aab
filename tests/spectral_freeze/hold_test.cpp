// Hold through the stand-in host: when frames pass, when one is captured and
// when the hold ends; the resynthesised hold as the frames of a steady
// sinusoid hop after hop; a frozen tone out of FFT2Audio.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/common/frame_rig.h"
#include "tests/common/sine_frames.h"
#include "tests/common/tone_chain.h"

using namespace frame_rig;
using standin::DspInstance;

namespace {

// One step of a script: an event, or a frame (random bins from its seed, of
// N = n) and what must come out: the frame itself ('P'), or the frame of the
// seed `held` ('H'), with the byte count of the frame sent.
struct Step {
    char kind;  // 't' trigger true, 'f' trigger false, 'm' mode value, 'w' wait value, 'F' frame
    int value;  // mode or wait value; for a frame its seed
    char expect = ' ';
    int held = 0;
    int n = 1024;
};
Step trig() { return {'t', 0}; }
Step release() { return {'f', 0}; }
Step mode(int v) { return {'m', v}; }
Step wait(int v) { return {'w', v}; }
Step pass(int seed, int n = 1024) { return {'F', seed, 'P', 0, n}; }
Step heldFrom(int seed, int frameSeed, int n = 1024) { return {'F', frameSeed, 'H', seed, n}; }

struct Script {
    const char* name;
    std::vector<Step> steps;
};

class HoldRules : public ::testing::TestWithParam<Script> {};

// Every frame in its own block, 256 samples apart (overlap 4 at N = 1024),
// events just before it in the same block. Plain mode.
TEST_P(HoldRules, FollowsTheScript) {
    DspInstance hold(pack(), "Hold");
    settle(hold);
    size_t index = 0;
    for (const Step& s : GetParam().steps) {
        switch (s.kind) {
            case 't': hold.setBool("Trigger", true, 0); break;
            case 'f': hold.setBool("Trigger", false, 0); break;
            case 'm': hold.setInt("Mode", s.value, 0); break;
            case 'w': hold.setInt("Wait Frames", s.value, 0); break;
            case 'F': {
                const auto bytes = frameBytes(randomBins(s.n, static_cast<uint32_t>(s.value)));
                const auto sent = sendFrame(hold, "Spectrum In", bytes, 1, 256);
                ASSERT_EQ(sent.size(), 1u) << "step " << index;
                const auto want = s.expect == 'P' ? bytes : frameBytes(randomBins(1024, static_cast<uint32_t>(s.held)));
                EXPECT_EQ(sent[0].bytes, want) << "step " << index << " (frame " << s.value << ")";
                break;
            }
        }
        ++index;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, HoldRules,
    ::testing::Values(
        // The first frame is no size change: the trigger before it stays armed.
        Script{"WaitZeroCapturesTheNextFrame", {trig(), pass(1), heldFrom(1, 2), heldFrom(1, 3)}},
        Script{"WaitTwoPassesTwoFrames", {wait(2), trig(), pass(1), pass(2), pass(3), heldFrom(3, 4), heldFrom(3, 5)}},
        Script{"NegativeWaitCountsAsZero", {wait(-5), trig(), pass(1), heldFrom(1, 2)}},
        Script{"SecondTriggerDoesNotRestartTheWait",
               {wait(2), trig(), pass(1), trig(), pass(2), pass(3), heldFrom(3, 4)}},
        Script{"ReleaseDuringTheWait", {wait(1), trig(), pass(1), release(), pass(2), pass(3), pass(4)}},
        Script{"ModeChangeReleases", {trig(), pass(1), heldFrom(1, 2), mode(0), pass(3), pass(4)}},
        Script{"SizeChangeReleases", {trig(), pass(1), heldFrom(1, 2), pass(3, 2048), pass(4, 2048)}},
        Script{"HoldAgainAfterARelease",
               {trig(), pass(1), heldFrom(1, 2), release(), pass(3), trig(), pass(4), heldFrom(4, 5)}}),
    [](const ::testing::TestParamInfo<Script>& info) { return std::string(info.param.name); });

// Held frames carry the received frame's byte count (trailing bytes zero),
// and invalid frames send nothing.
TEST(Hold, HeldFramesTakeTheReceivedByteCount) {
    DspInstance hold(pack(), "Hold");
    hold.setBool("Trigger", true);
    const Bins captured = randomBins(1024, 1);
    sendFrame(hold, "Spectrum In", frameBytes(captured), 1, 256);
    const auto sent = sendFrame(hold, "Spectrum In", frameBytes(randomBins(1024, 2), 5), 1, 256);
    ASSERT_EQ(sent.size(), 1u);
    auto want = frameBytes(captured);
    want.insert(want.end(), 5, 0);
    EXPECT_EQ(sent[0].bytes, want);
    for (size_t bad : {0u, 1031u, 1040u, 4100u}) EXPECT_TRUE(sendFrame(hold, "Spectrum In", randomBytes(bad, 3), 1, 256).empty());
}

// Resynthesis of a captured sinusoid at bin 100.3, frames 256 samples apart
// (overlap 4): held frame k is the frame of that sinusoid k hops after the
// captured one, the first with the captured phase; the transposition moves
// it by the ratio. As in any peak resynthesis the window's scalloping is
// undone linearly in the offset, so frames agree to 4 % of the amplitude; a
// phase 0.05 turns off would be 30 %.
TEST(Hold, ResynthesisRunsTheCapturedPeaksOn) {
    const int n = 1024;
    const double bin = 100.3, phase0 = 0.6;
    for (float transpose : {0.0f, 0.1f, -0.05f}) {
        SCOPED_TRACE("transpose " + std::to_string(transpose));
        const double ratio = std::exp2(10.0 * static_cast<double>(transpose));
        DspInstance hold(pack(), "Hold");
        hold.setInt("Mode", 1);
        hold.setBool("Trigger", true);
        std::fill(hold.audio("Transpose"), hold.audio("Transpose") + 256, transpose);
        sendFrame(hold, "Spectrum In", frameBytes(sine_frames::windowedSine(n, bin, 0.5, phase0)), 1, 256);
        for (int k = 0; k < 4; ++k) {
            const auto sent = sendFrame(hold, "Spectrum In", frameBytes(randomBins(n, 9)), 1, 256);
            ASSERT_EQ(sent.size(), 1u);
            const double phase = std::fmod(phase0 + k * bin * ratio / 4.0, 1.0);
            const auto want = sine_frames::windowedSine(n, bin * ratio, 0.5, phase);
            EXPECT_LT(sine_frames::maxDistance(binsOf(sent[0].bytes), want, 0, 513), 0.04 * 0.5) << "held frame " << k;
        }
    }
}

// Without a valid overlap (frames 300 samples apart: 1024 / 300 = 3) the
// phases stand still: the held frames repeat.
TEST(Hold, NoOverlapEstimateKeepsThePhases) {
    DspInstance hold(pack(), "Hold");
    hold.setInt("Mode", 1);
    hold.setBool("Trigger", true);
    sendFrame(hold, "Spectrum In", frameBytes(sine_frames::windowedSine(1024, 60.4, 0.5, 0.2)), 1, 300);
    const auto a = sendFrame(hold, "Spectrum In", frameBytes(randomBins(1024, 1)), 1, 300).at(0).bytes;
    const auto b = sendFrame(hold, "Spectrum In", frameBytes(randomBins(1024, 2)), 1, 300).at(0).bytes;
    EXPECT_EQ(a, b);
    EXPECT_GT(sine_frames::magnitudeAt(binsOf(a), 60), 0.4);
}

// Transpositions with no finite ratio or past the last bin place nothing;
// extreme low ones stay finite; the held tone comes back afterwards.
TEST(Hold, ExtremeTranspositionsPlaceNothing) {
    DspInstance hold(pack(), "Hold");
    hold.setInt("Mode", 1);
    hold.setBool("Trigger", true);
    Bins frame = zeroBins(1024);
    frame[2 * 99] = -0.5f;
    frame[2 * 100] = 1.0f;
    frame[2 * 101] = -0.5f;
    sendFrame(hold, "Spectrum In", frameBytes(frame), 1, 256);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float t : {nan, inf, 3.0e38f, 0.3f, -inf, -3.0e38f}) {
        std::fill(hold.audio("Transpose"), hold.audio("Transpose") + 256, t);
        const Bins out = binsOf(sendFrame(hold, "Spectrum In", frameBytes(frame), 1, 256).at(0).bytes);
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << "transpose " << t;
            if (t > 0.0f || std::isnan(t)) {
                ASSERT_EQ(out[i], 0.0f) << "transpose " << t;
            }
        }
    }
    std::fill(hold.audio("Transpose"), hold.audio("Transpose") + 256, 0.0f);
    const Bins back = binsOf(sendFrame(hold, "Spectrum In", frameBytes(frame), 1, 256).at(0).bytes);
    EXPECT_NEAR(sine_frames::magnitudeAt(back, 100), 1.0, 1e-5);
}

// A 1 kHz tone through Audio2FFT -> Hold -> FFT2Audio that stops after a
// quarter of a second: the hold, captured while the tone still sounds, keeps
// a steady tone of the same pitch and level going in resynthesis mode.
TEST(Hold, FrozenToneSoundsSteady) {
    tone_chain::Chain chain;
    chain.samples = 44100;
    const auto tone = tone_chain::sine(1000.0, 0.5);
    const auto y = tone_chain::render(
        "Hold", "Spectrum Out", chain, [&](int64_t t) { return t < 11025 ? tone(t) : 0.0; },
        [](standin::Patch& patch, int32_t m) {
            patch.setValue(m, "Mode", standin::encodePinValue(gmpi::DT_CHOICE, "1"));
            patch.setValue(m, "Wait Frames", standin::encodePinValue(gmpi::DT_WORD32, "20"));
            patch.setValue(m, "Trigger", standin::encodePinValue(gmpi::DT_BYTE, "true"));
        });
    const size_t from = 22050, to = y.size();
    EXPECT_NEAR(tone_chain::zeroCrossingFrequency(y, from, to), 1000.0, 0.5);
    const auto peaks = tone_chain::cyclePeaks(y, from, to);
    EXPECT_GT(peaks.lowest / peaks.highest, 0.97);
    EXPECT_NEAR(tone_chain::toneAmplitude(y, from, 8192, 1000.0), 0.5, 0.03);
}

}  // namespace

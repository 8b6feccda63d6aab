// SReverb through the stand-in host: the dry start, the feedback's geometric
// build-up and decay on a tone, its gain rules and the resets.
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

// Sends a frame in its own block of 256 samples (frames 256 samples apart)
// and returns the output.
Bins step(DspInstance& m, const Bins& frame) {
    const auto sent = sendFrame(m, "Spectrum In", frameBytes(frame), 1, 256);
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Bins() : binsOf(sent[0].bytes);
}

// A tone exactly on bin 100 of N = 1024 (the three bins -0.5, 1, -0.5 under
// the Hann window) gains 100 / 4 = 25 whole turns per hop at overlap 4, so
// the prediction is the previous output itself. With gain g the output at
// bin 100 goes 1, 1 (the first two frames dry), 1 + g, 1 + g + g^2, ...
// while the tone lasts, then falls by g per frame.
TEST(SReverb, BuildsUpAndDecaysGeometrically) {
    for (float volts : {5.0f, 2.5f, 8.0f}) {
        SCOPED_TRACE("feedback " + std::to_string(volts) + " V");
        const double g = volts / 10.0;
        DspInstance m(pack(), "SReverb");
        m.setFloat("Feedback", volts);
        const Bins tone = sine_frames::windowedSine(1024, 100.0, 1.0, 0.125);
        double want = 0.0;
        for (int k = 0; k < 10; ++k) {
            const bool sounding = k < 5;
            const Bins out = step(m, sounding ? tone : zeroBins(1024));
            want = (k < 2 ? 0.0 : g * want) + (sounding ? 1.0 : 0.0);
            EXPECT_NEAR(sine_frames::magnitudeAt(out, 100), want, 1e-4 * want + 1e-6) << "frame " << k;
            // The tail keeps the tone's phase and shape.
            EXPECT_NEAR(out[2 * 100] / want, tone[2 * 100], 1e-4) << "frame " << k;
            EXPECT_NEAR(out[2 * 101] / want, tone[2 * 101], 1e-4) << "frame " << k;
            EXPECT_NEAR(sine_frames::magnitudeAt(out, 110), 0.0, 1e-6);
        }
    }
}

// The first two frames pass unchanged (the second is the first with an
// overlap estimate, which differs from "none"); gain 0 passes every frame.
TEST(SReverb, DryStartAndZeroGain) {
    DspInstance m(pack(), "SReverb");
    const Bins a = randomBins(1024, 1), b = randomBins(1024, 2), c = randomBins(1024, 3);
    EXPECT_EQ(step(m, a), a);
    EXPECT_EQ(step(m, b), b);
    EXPECT_NE(step(m, c), c);

    DspInstance dry(pack(), "SReverb");
    dry.setFloat("Feedback", 0.0f);
    for (uint32_t seed = 1; seed < 6; ++seed) {
        const Bins f = randomBins(1024, seed);
        EXPECT_EQ(step(dry, f), f) << "frame " << seed;
    }
}

// The gain is 0.1 x the pin, clamped to 0..1; NaN counts as the top. At
// gain 1 the tail of a bin-centred tone never decays; below 0 it is dry.
TEST(SReverb, GainIsClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float volts;
        double g;
    };
    for (const Case c : {Case{20.0f, 1.0}, Case{nan, 1.0}, Case{-3.0f, 0.0}, Case{1.0e30f, 1.0}}) {
        SCOPED_TRACE("feedback " + std::to_string(c.volts));
        DspInstance m(pack(), "SReverb");
        m.setFloat("Feedback", c.volts);
        const Bins tone = sine_frames::windowedSine(1024, 100.0, 1.0, 0.0);
        for (int k = 0; k < 3; ++k) step(m, tone);  // 1, 1, 1 + g
        for (int k = 0; k < 4; ++k) {
            const Bins out = step(m, zeroBins(1024));
            EXPECT_NEAR(sine_frames::magnitudeAt(out, 100), (1.0 + c.g) * std::pow(c.g, k + 1), 1e-4) << "frame " << k;
        }
    }
}

// A tone between bins decays by about g per frame: the prediction draws
// each peak with its uncorrected magnitude, so a little more is lost (a
// factor of about H(0.3) = 0.94 per frame at 0.3 bins off).
TEST(SReverb, TailOfAToneBetweenBins) {
    DspInstance m(pack(), "SReverb");
    m.setFloat("Feedback", 5.0f);
    const Bins tone = sine_frames::windowedSine(1024, 100.3, 1.0, 0.0);
    for (int k = 0; k < 4; ++k) step(m, tone);
    double previous = sine_frames::magnitudeAt(step(m, zeroBins(1024)), 100);
    for (int k = 0; k < 4; ++k) {
        const double now = sine_frames::magnitudeAt(step(m, zeroBins(1024)), 100);
        EXPECT_GT(now / previous, 0.42) << "frame " << k;
        EXPECT_LT(now / previous, 0.5) << "frame " << k;
        previous = now;
    }
}

// A change of frame size, or of the spacing of the frames (an overlap that
// changes or is not 2, 4 or 8), clears the tail: that frame passes dry.
TEST(SReverb, SizeAndSpacingChangesClearTheTail) {
    DspInstance m(pack(), "SReverb");
    m.setFloat("Feedback", 10.0f);
    const Bins tone = sine_frames::windowedSine(1024, 100.0, 1.0, 0.0);
    for (int k = 0; k < 4; ++k) step(m, tone);
    const Bins other = randomBins(2048, 4);
    EXPECT_EQ(step(m, other), other);
    for (int k = 0; k < 3; ++k) step(m, randomBins(2048, 5));
    runBlock(m, 444);  // the next frame comes 700 samples after the last
    const Bins irregular = randomBins(2048, 6);
    EXPECT_EQ(step(m, irregular), irregular);  // 2048 / 700 = 2, after 8
    // Invalid frames send nothing and change nothing.
    for (size_t bad : {0u, 1031u, 4104u * 3}) EXPECT_TRUE(sendFrame(m, "Spectrum In", randomBytes(bad, 1), 1, 256).empty());
}

// Through Audio2FFT -> SReverb -> FFT2Audio, a tone that stops rings on and
// fades. The prediction's log-parabola places a peak between bins a little
// off its true position, and each frame re-estimates it from the drawn
// peak, so the tail's pitch drifts by about 1 %.
TEST(SReverb, ToneRingsOnAndFades) {
    tone_chain::Chain chain;
    chain.samples = 44100;
    const auto tone = tone_chain::sine(1000.0, 0.5);
    const auto y = tone_chain::render(
        "SReverb", "Spectrum Out", chain, [&](int64_t t) { return t < 11025 ? tone(t) : 0.0; },
        [](standin::Patch& patch, int32_t m) {
            patch.setValue(m, "Feedback", standin::encodePinValue(gmpi::DT_REAL32, "9.9"));
        });
    const double a1 = tone_chain::toneAmplitude(y, 13000, 4096, 1000.0);
    const double a2 = tone_chain::toneAmplitude(y, 20000, 4096, 1000.0);
    const double a3 = tone_chain::toneAmplitude(y, 30000, 4096, 1000.0);
    EXPECT_GT(a1, 0.05);
    EXPECT_LT(a2, a1);
    EXPECT_LT(a3, a2);
    EXPECT_NEAR(tone_chain::zeroCrossingFrequency(y, 13000, 17000), 1000.0, 20.0);
}

}  // namespace

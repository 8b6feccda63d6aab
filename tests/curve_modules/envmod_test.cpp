// EnvMod through the stand-in host: known envelopes moved along the
// frequency axis by transposition, shift and the ratio curve.
#include <gtest/gtest.h>

#include <cmath>

#include "curve_rig.h"

using namespace curves;
using standin::DspInstance;

namespace {

// An envelope frame of N = 1024 whose real parts are f(k), imaginary parts
// set too (they must not come out in the warp modes).
template <class F>
Bins envelope(F f) {
    Bins bins(2 * 513);
    for (int k = 0; k < 513; ++k) {
        bins[2 * k] = static_cast<float>(f(k));
        bins[2 * k + 1] = 0.25f;
    }
    return bins;
}

Bins warped(DspInstance& mod, const Bins& in, int32_t offset = 0) {
    mod.setValue("Spectrum In", frameBytes(in), offset);
    const auto sent = runBlock(mod);
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty()) return {};
    EXPECT_EQ(sent[0].pinIndex, mod.pin("Spectrum Out"));
    EXPECT_EQ(sent[0].blockPosition, offset);
    return binsOf(sent[0].bytes);
}

// The index of the largest real part.
int peakBin(const Bins& bins) {
    int best = 0;
    for (int k = 1; k < static_cast<int>(bins.size() / 2); ++k)
        if (bins[2 * k] > bins[2 * best]) best = k;
    return best;
}

Bins bump(int centre) {
    return envelope([centre](int k) { return std::exp(-0.5 * (k - centre) * (k - centre) / 9.0); });
}

TEST(CurveModEnvMod, PassModeIsByteForByte) {
    DspInstance mod(pack(), "EnvMod");
    const Bins in = randomBins(2048, 3);
    mod.setValue("Spectrum In", frameBytes(in));
    const auto sent = runBlock(mod);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, frameBytes(in));
    // A warp value outside the modes passes the frame on as well.
    mod.setInt("Warp Mode", 9);
    EXPECT_EQ(warped(mod, in), in);
}

TEST(CurveModEnvMod, TransposesAKnownEnvelope) {
    DspInstance mod(pack(), "EnvMod");
    mod.setInt("Warp Mode", 1);
    // At 0 V nothing moves; the imaginary parts come out 0.
    const Bins ramp = envelope([](int k) { return 0.001 * k; });
    const Bins same = warped(mod, ramp);
    for (int k = 0; k < 513; ++k) {
        EXPECT_FLOAT_EQ(same[2 * k], ramp[2 * k]);
        EXPECT_EQ(same[2 * k + 1], 0.0f);
    }
    // 0.1 on the transpose input is one octave up: bin k reads bin k/2,
    // halfway between bins for odd k, and the upper half is dropped.
    std::fill(mod.audio("Transpose"), mod.audio("Transpose") + 64, 0.1f);
    const Bins up = warped(mod, ramp);
    for (int k = 0; k < 513; ++k) EXPECT_NEAR(up[2 * k], 0.001 * (k / 2.0), 1e-6) << "bin " << k;
    EXPECT_EQ(peakBin(warped(mod, bump(100))), 200);
    // One octave down, read at the frame's position.
    float* transpose = mod.audio("Transpose");
    for (int i = 0; i < 64; ++i) transpose[i] = i == 40 ? -0.1f : 0.3f;
    EXPECT_EQ(peakBin(warped(mod, bump(100), 40)), 50);
}

TEST(CurveModEnvMod, ShiftsByHertz) {
    DspInstance mod(pack(), "EnvMod");
    mod.setInt("Warp Mode", 1);
    // 8 bins of 44100/1024 Hz: 344.53125 Hz, 10 x the sample.
    std::fill(mod.audio("Shift"), mod.audio("Shift") + 64, 34.453125f);
    const Bins out = warped(mod, bump(100));
    EXPECT_EQ(peakBin(out), 108);
    const Bins in = bump(100);
    for (int k = 8; k < 513; ++k) EXPECT_NEAR(out[2 * k], in[2 * (k - 8)], 1e-5) << "bin " << k;
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[2 * k], 0.0f);
}

TEST(CurveModEnvMod, RatioCurveByReadingAndByWriting) {
    DspInstance mod(pack(), "EnvMod");
    mod.setFloat("Ratio Range", 2.0f);
    mod.setText("Curve", text16("(-5,0)(5,0)"));  // ratio 1 everywhere
    mod.setInt("Warp Mode", 2);
    const Bins ramp = envelope([](int k) { return 0.001 * k; });
    const Bins same = warped(mod, ramp);
    for (int k = 0; k < 513; ++k) EXPECT_NEAR(same[2 * k], ramp[2 * k], 1e-6) << "bin " << k;

    // Ratio r = 2 everywhere: bin k reads bin 2k; beyond the frame, 0.
    mod.setText("Curve", text16("(-5,5)(5,5)"));
    const Bins read = warped(mod, ramp);
    for (int k = 0; k < 256; ++k) EXPECT_NEAR(read[2 * k], 0.002 * k, 1e-5) << "bin " << k;
    for (int k = 257; k < 513; ++k) EXPECT_EQ(read[2 * k], 0.0f) << "bin " << k;

    // By writing: bin j lands on 2j, the bins between on a straight ramp.
    mod.setInt("Warp Mode", 3);
    const Bins written = warped(mod, ramp);
    for (int k = 0; k < 513; ++k) EXPECT_NEAR(written[2 * k], 0.0005 * k, 1e-5) << "bin " << k;
    EXPECT_EQ(peakBin(warped(mod, bump(100))), 200);
}

// The ratio range is capped at 16: a range of a billion reads bin 16k.
TEST(CurveModEnvMod, HugeRangesAreCapped) {
    DspInstance mod(pack(), "EnvMod");
    mod.setText("Curve", text16("(-5,5)(5,5)"));
    mod.setInt("Warp Mode", 2);
    for (float range : {1e9f, INFINITY}) {
        mod.setFloat("Ratio Range", range);
        EXPECT_EQ(peakBin(warped(mod, bump(160))), 10);
    }
    mod.setFloat("Ratio Range", NAN);  // ignored
    mod.setFloat("Ratio Range", 0.5f); // ignored
    mod.setInt("Warp Mode", 3);
    const Bins out = warped(mod, bump(10));
    EXPECT_EQ(peakBin(out), 160);
}

}  // namespace

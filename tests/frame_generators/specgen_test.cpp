// SpecGen through the stand-in host: partials where the curve puts them, at
// its levels, drawn as the frames of real windowed sinusoids whose phases run
// on from hop to hop, a steady sine out of FFT2Audio, and a partial that
// fades out as it rises past the last bin.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/common/frame_rig.h"
#include "tests/common/hann_reference.h"
#include "tests/common/sine_frames.h"
#include "tests/common/tone_chain.h"

using namespace frame_rig;
using standin::DspInstance;

namespace {

std::u16string text16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

void start(DspInstance& gen, const std::string& curve, int32_t sizeIndex = 2, int32_t overlapIndex = 1) {
    gen.setInt("Run", 1);
    gen.setInt("FFT Size", sizeIndex);
    gen.setInt("Overlap", overlapIndex);
    gen.setInt("Octaves", 8);
    gen.setText("Curve", text16(curve));
}

// Runs a block with the transposition input held at `transpose`.
std::vector<standin::HostRecord> runWith(DspInstance& gen, int32_t n, float transpose = 0.0f) {
    float* t = gen.audio("Transpose");
    for (int32_t i = 0; i < n; ++i) t[i] = transpose;
    return runBlock(gen, n);
}

// The text x that puts a partial at `bin` of a frame of `bins` bins on an
// axis of 8 octaves (above the linear part).
double textXForBin(double bin, int bins) { return 10.0 * (1.0 + std::log2(bin / (bins - 1)) / 8.0) - 5.0; }

struct PlacementCase {
    int32_t overlapIndex;
    float transpose;
    int centre;
};

// The partial at x = 0 sits at 1/16 of Nyquist, bin 32 of N = 1024: the
// exact-bin kernel (-0.5, 1, -0.5) on bins 31..33, every frame, because its
// phase gains a whole number of turns per hop; one octave up it is on bin 64.
TEST(SpecGen, ExactBinPartialInEveryFrame) {
    for (const PlacementCase c : {PlacementCase{1, 0.0f, 32}, PlacementCase{2, 0.0f, 32}, PlacementCase{1, 0.1f, 64},
                                  PlacementCase{0, 0.1f, 64}}) {
        SCOPED_TRACE("overlap index " + std::to_string(c.overlapIndex) + " transpose " + std::to_string(c.transpose));
        DspInstance gen(pack(), "SpecGen");
        start(gen, "(-5,-5)(0,5)(5,-5)", 2, c.overlapIndex);
        const auto sent = runWith(gen, 2048, c.transpose);
        const size_t hop = static_cast<size_t>(1024 / (2 << c.overlapIndex));
        ASSERT_EQ(sent.size(), 2048 / hop);
        for (size_t f = 0; f < sent.size(); ++f) {
            EXPECT_EQ(sent[f].blockPosition, static_cast<int32_t>(f * hop));
            const Bins frame = binsOf(sent[f].bytes);
            ASSERT_EQ(frame.size(), 2u * 513);
            for (int k = 0; k < 513; ++k) {
                const float want = k == c.centre ? 1.0f : (k == c.centre - 1 || k == c.centre + 1) ? -0.5f : 0.0f;
                ASSERT_NEAR(frame[2 * k], want, 2e-6) << "frame " << f << " bin " << k;
                ASSERT_NEAR(frame[2 * k + 1], 0.0f, 2e-6) << "frame " << f << " bin " << k;
            }
        }
    }
}

// Partials at fractional bins and several levels: each frame is the frame of
// the windowed sum of those sinusoids, with every phase advanced by
// bin / overlap turns per hop. Checked over the bins that the 33 taps reach;
// the taper of the analysis window (over N - 1 intervals) and the dropped
// far taps keep the two apart by well under 1 % of full scale.
TEST(SpecGen, FramesAreWindowedSinusoidsWithRunningPhases) {
    const int n = 1024, bins = 513, overlap = 4;
    const std::vector<double> where = {40.3, 90.5, 200.77};
    const std::vector<double> textY = {5.0, 0.0, 3.0};
    std::string curve = "(-5,-5)";
    char group[64];
    for (size_t j = 0; j < where.size(); ++j) {
        std::snprintf(group, sizeof group, "(%.9f,%g)", textXForBin(where[j], bins), textY[j]);
        curve += group;
    }
    curve += "(5,-5)";
    DspInstance gen(pack(), "SpecGen");
    start(gen, curve);
    const auto sent = runWith(gen, 5 * n / overlap);
    ASSERT_EQ(sent.size(), 5u);
    for (size_t f = 0; f < sent.size(); ++f) {
        std::vector<sine_frames::Partial> partials;
        for (size_t j = 0; j < where.size(); ++j) {
            // Display position (y + 5)/10 to level: 70 dB per unit.
            const double level = std::pow(10.0, ((textY[j] + 5.0) / 10.0 - 1.0) * 3.5);
            // The curve's x is a float: the partial's true bin is what the
            // axis gives back for it, within 1e-4 bins of the one asked.
            partials.push_back({where[j], level, std::fmod(static_cast<double>(f) * where[j] / overlap, 1.0)});
        }
        const Bins want = sine_frames::windowedFrame(n, partials);
        const Bins got = binsOf(sent[f].bytes);
        EXPECT_LT(sine_frames::maxDistance(got, want, 20, 230), 5e-3) << "frame " << f;
        // Each partial's own bins: within 1 % of its level.
        for (size_t j = 0; j < where.size(); ++j) {
            const int k = static_cast<int>(std::lround(where[j]));
            EXPECT_NEAR(sine_frames::magnitudeAt(got, k), sine_frames::magnitudeAt(want, k),
                        0.01 * partials[j].amplitude + 1e-4)
                << "frame " << f << " partial " << j;
        }
    }
}

// A partial between bins through FFT2Audio: a steady sine at bin * rate / N
// Hz. Its frequency from zero crossings and its amplitude over every hop
// stay put; a phase that did not run on by one hop per frame would make the
// overlapping frames beat against each other.
TEST(SpecGen, SteadySineThroughFFT2Audio) {
    const int n = 2048, bins = 1025;
    const double bin = 60.37;
    standin::Patch patch(pack());
    const int32_t gen = patch.add("SpecGen");
    const int32_t out = patch.add("FFT2Audio");
    patch.connect(gen, "Spectrum Out", out, "Spectrum In");
    char curve[96];
    std::snprintf(curve, sizeof curve, "(-5,-5)(%.9f,5)(5,-5)", textXForBin(bin, bins));
    patch.object(gen).setInt("Run", 1);
    patch.object(gen).setInt("FFT Size", 3);
    patch.object(gen).setInt("Overlap", 1);
    patch.object(gen).setInt("Octaves", 8);
    patch.object(gen).setText("Curve", text16(curve));

    std::vector<float> y;
    for (int b = 0; b < 40; ++b) {
        patch.run(512);
        const float* a = patch.audio(out, "Audio Out");
        y.insert(y.end(), a, a + 512);
    }
    const size_t from = 3 * n;  // the overlap is known and the slots are full
    EXPECT_NEAR(tone_chain::zeroCrossingFrequency(y, from, y.size()) * n / tone_chain::kRate, bin, 0.01);
    const auto peaks = tone_chain::cyclePeaks(y, from, y.size());
    EXPECT_NEAR(peaks.highest, 1.0, 0.02);
    EXPECT_GT(peaks.lowest / peaks.highest, 0.99);
}

// Stopped, no frame is built and no phase runs; the grid keeps counting, so
// frames resume on it. Frames come only once size and overlap are known.
TEST(SpecGen, RunGatesFramesOnAFreeGrid) {
    standin::DspOptions options;
    options.sendDefaults = false;  // size and overlap come one by one
    DspInstance gen(pack(), "SpecGen", options);
    gen.setInt("Run", 1);
    gen.setText("Curve", text16("(-5,-5)(0,5)(5,-5)"));
    EXPECT_TRUE(runWith(gen, 600).empty());  // neither size nor overlap yet
    gen.setInt("FFT Size", 2);
    EXPECT_TRUE(runWith(gen, 600).empty());  // no overlap yet
    gen.setInt("Overlap", 1, 10);
    auto sent = runWith(gen, 300);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].blockPosition, 10);
    EXPECT_EQ(sent[1].blockPosition, 266);
    gen.setInt("Run", 0);
    EXPECT_TRUE(runWith(gen, 700).empty());  // 522, 778 pass silently
    gen.setInt("Run", 1);
    sent = runWith(gen, 200);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].blockPosition, 34);  // 2200 + 34 = 1210 + 4 * 256
    // Every update of the size restarts the grid, the same size included.
    gen.setInt("FFT Size", 2, 5);
    sent = runWith(gen, 300);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].blockPosition, 5);
    // Sizes and overlaps outside their lists are ignored.
    gen.setInt("FFT Size", 7);
    gen.setInt("Overlap", -1);
    sent = runWith(gen, 256);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes.size(), 513u * 8);
    EXPECT_EQ(sent[0].blockPosition, 5 + 512 - 300);  // the grid of the last restart
}

// A partial rising past the last bin keeps the taps that still land in the
// frame, so it fades out over the kernel's reach instead of vanishing at once
// (a click). The transposition raises a partial at bin 500 of 512 frame by
// frame from 505 to 531 bins in quarter bins: the top bins read the Hann
// response of a peak at the partial, |H(k - f)|, over the 16 bins either side
// of the bin at or below it that the taps reach (0 beyond), and once no tap
// reaches the frame it is empty.
TEST(SpecGen, PartialRisingPastTheLastBinFadesOut) {
    const int bins = 513;
    DspInstance gen(pack(), "SpecGen");
    char curve[96];
    std::snprintf(curve, sizeof curve, "(-5,-5)(%.9f,5)(5,-5)", textXForBin(500.0, bins));
    start(gen, curve);
    int drawnPast = 0;
    for (double f = 505.0; f <= 531.0; f += 0.25) {
        SCOPED_TRACE("partial at " + std::to_string(f));
        const float transpose = float(std::log2(f / 500.0) / 10.0);
        const auto sent = runWith(gen, 256, transpose);
        ASSERT_EQ(sent.size(), 1u);
        const Bins frame = binsOf(sent[0].bytes);
        const double reach = std::floor(f) - 16.0;
        for (int k = 480; k < bins; ++k) {
            const double want = k >= reach ? std::fabs(hann_reference::hann(k - f)) : 0.0;
            ASSERT_NEAR(sine_frames::magnitudeAt(frame, k), want, 1e-3) << "bin " << k;
        }
        if (f > bins - 1 && sine_frames::magnitudeAt(frame, bins - 1) > 0.0) ++drawnPast;
        if (reach > bins - 1) {
            for (float v : frame) ASSERT_EQ(v, 0.0f);
        }
    }
    EXPECT_EQ(drawnPast, 67);  // 512.25 .. 528.75
}

bool allZero(const Bins& frame) {
    for (float v : frame)
        if (v != 0.0f) return false;
    return true;
}

// Transpositions that put a partial past the last bin, or give no finite
// frequency at all, place nothing; the partial comes back where it was once
// the transposition does. A curve that does not parse gives silent frames;
// silent points (y = -5) place nothing.
TEST(SpecGen, OutOfReachPartialsPlaceNothing) {
    DspInstance gen(pack(), "SpecGen");
    // A partial at bin 500 of 512: a quarter octave up is past Nyquist,
    // though within the kernel's reach of the last bin.
    char curve[96];
    std::snprintf(curve, sizeof curve, "(-5,-5)(%.9f,5)(5,-5)", textXForBin(500.0, 513));
    start(gen, curve);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (float t : {0.025f, 0.3f, 1.0e30f, inf, nan}) {
        const auto sent = runWith(gen, 256, t);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(allZero(binsOf(sent[0].bytes))) << "transpose " << t;
    }
    // Far down the partial collapses onto bin 0, finite.
    for (float t : {-1.0e30f, -inf}) {
        const Bins frame = binsOf(runWith(gen, 256, t).at(0).bytes);
        for (float v : frame) ASSERT_TRUE(std::isfinite(v)) << "transpose " << t;
    }
    const Bins back = binsOf(runWith(gen, 256, 0.0f).at(0).bytes);
    EXPECT_NEAR(sine_frames::magnitudeAt(back, 500), 1.0, 0.01);

    gen.setText("Curve", text16("(-5,-5)(0,5)(4,5)"));  // does not end at x = 5
    EXPECT_TRUE(allZero(binsOf(runWith(gen, 256).at(0).bytes)));
    gen.setText("Curve", text16("(-5,-5)(5,-5)"));
    EXPECT_TRUE(allZero(binsOf(runWith(gen, 256).at(0).bytes)));
}

}  // namespace

// FreqShift frame by frame through the stand-in host: bins moved by whole
// bins with and without wrap, the identity at 0 Hz in every mode, the phase
// turn that grows by shift / overlap per frame and its resets, and malformed
// input (wrong sizes, NaN bins, NaN and huge shifts).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

#include "tests/common/frame_rig.h"

namespace {

using namespace frame_rig;

struct Shifter {
    standin::DspInstance dsp{pack(), "FreqShift"};
    Shifter(int mode, float shiftSample, bool wrap = false) {
        dsp.setInt("Shift Mode", mode);
        dsp.setBool("Wrap", wrap);
        setShift(shiftSample);
        settle(dsp);
    }
    void setShift(float v) {
        float* a = dsp.audio("Shift");
        for (int i = 0; i < dsp.maxBlockSize(); ++i) a[i] = v;
    }
    Bins frame(const Bins& in, int32_t gap = 64) { return frameThrough(dsp, "Spectrum In", in, gap); }
};

// 44100 Hz / 1024 points: 10 x the sample = Hz, so this sample is s bins.
float samplesForBins(double s, int n = 1024) { return float(s * 44100.0 / n / 10.0); }

TEST(FreqShiftFrames, ZeroShiftReturnsTheInputInEveryMode) {
    const Bins in = randomBins(1024, 3);
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Shifter s(mode, 0.0f);
        for (int f = 0; f < 3; ++f) {
            const Bins out = s.frame(in, 256);
            ASSERT_EQ(out.size(), in.size());
            for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], mode == 2 ? 2e-5f : 0.0f) << i;
        }
    }
}

TEST(FreqShiftFrames, WholeBinsWithAndWithoutWrap) {
    const Bins in = randomBins(1024, 4);
    const int bins = 513;
    for (int shift : {3, -3, 1500, -1027}) {
        for (bool wrap : {false, true}) {
            SCOPED_TRACE(std::to_string(shift) + (wrap ? " wrap" : ""));
            Shifter s(0, samplesForBins(shift + (shift > 0 ? 0.25 : -0.25)), wrap);
            const Bins out = s.frame(in);  // the first frame: no phase turn yet
            for (int k = 0; k < bins; ++k) {
                int src = k - shift;
                if (wrap) src = ((src % bins) + bins) % bins;
                const std::complex<float> want = src >= 0 && src < bins ? binAt(in, src) : 0.0f;
                ASSERT_EQ(binAt(out, k), want) << "bin " << k;
            }
        }
    }
}

// A whole-bin shift through the kernel is its unit impulse: mode 1 then
// moves exactly like mode 0, wrap or not, also for shifts past the frame.
// (At a rate of 512 Hz and N = 1024, a shift sample of v is exactly 20 v
// bins.)
TEST(FreqShiftFrames, FractionalModeAtWholeShiftsMatchesWholeBins) {
    const Bins in = randomBins(1024, 12);
    standin::DspOptions options;
    options.sampleRate = 512.0f;
    for (float sample : {0.25f, -0.25f, 30.0f, -30.5f, 25.6f}) {
        for (bool wrap : {false, true}) {
            SCOPED_TRACE(std::to_string(sample) + (wrap ? " wrap" : ""));
            Bins out[2];
            for (int mode : {0, 1}) {
                standin::DspInstance dsp(pack(), "FreqShift", options);
                dsp.setInt("Shift Mode", mode);
                dsp.setBool("Wrap", wrap);
                float* a = dsp.audio("Shift");
                for (int i = 0; i < dsp.maxBlockSize(); ++i) a[i] = sample;
                settle(dsp);
                const auto sent = sendFrame(dsp, "Spectrum In", frameBytes(in));
                ASSERT_EQ(sent.size(), 1u);
                out[mode] = binsOf(sent[0].bytes);
            }
            EXPECT_EQ(out[0], out[1]);
        }
    }
}

// Frames every N/4 samples: the turn applied to frame f is f x shift / 4
// turns (the whole shift in mode 0, the full shift otherwise), the first
// frame unturned, and the pending whole-hop advance divided once the overlap
// is known. (Mode 2 moves by two whole bins here: content it folds back at
// either end is conjugated, turn included, and a fractional analytic shift
// leaks a little into every bin that way.)
TEST(FreqShiftFrames, PhaseTurnGrowsByShiftOverOverlapPerFrame) {
    const Bins in = randomBins(1024, 5);
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        const double shift = mode == 2 ? 2.0 : 2.3;
        Shifter ref(mode, samplesForBins(shift));
        const Bins first = ref.frame(in, 1024);  // reference output, turn 0 (new size)
        Shifter s(mode, samplesForBins(shift));
        const double a = mode == 0 ? 2.0 : shift;
        for (int f = 0; f < 6; ++f) {
            const Bins out = s.frame(in, 256);
            const double turn = f == 0 ? 0.0 : f * a / 4.0;
            const std::complex<float> r = std::polar(1.0f, float(2.0 * M_PI * (turn - std::floor(turn))));
            for (int k = mode == 2 ? 7 : 0; k < (mode == 2 ? 505 : 513); k += 7) {
                ASSERT_LT(std::abs(binAt(out, k) - binAt(first, k) * r), 2e-4f) << "frame " << f << " bin " << k;
            }
        }
    }
}

// Wrap on, frames every N/4 samples: content that re-entered at the other
// end has moved by s - m x 513 bins (m = 1 past the top, -1 below bin 0), so
// frame f turns it by f x (a - m x 513) / 4 turns, while the bins of content
// that did not wrap are exactly those of the same shift without wrap. Output
// bins that mix both kinds (the kernel's seams in mode 1) are not checked.
TEST(FreqShiftFrames, WrappedBinsTurnByTheMoveTheyMade) {
    const Bins in = randomBins(1024, 13);
    const int bins = 513;
    for (int mode : {0, 1}) {
        for (double shift : {487.3, -487.3, 40.3, -40.3}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(shift));
            const int whole = int(std::trunc(shift));
            const int spread = mode == 0 ? 0 : 16;
            // The frame widths wrapped by everything that lands on each bin; 99 where they differ.
            std::vector<int> wraps(bins, -99);
            for (int i = 0; i < bins; ++i) {
                for (int t = whole + i - spread; t <= whole + i + spread; ++t) {
                    const int m = int(std::floor(double(t) / bins));
                    int& w = wraps[size_t(t - m * bins)];
                    w = w == -99 || w == m ? m : 99;
                }
            }
            Shifter plain(mode, samplesForBins(shift));
            Shifter s(mode, samplesForBins(shift), true);
            const Bins first = s.frame(in, 1024);  // turn 0 (new size)
            Shifter t(mode, samplesForBins(shift), true);
            const double a = mode == 0 ? whole : shift;
            int checked[2] = {0, 0};
            for (int f = 0; f < 6; ++f) {
                const Bins unwrapped = plain.frame(in, 256);
                const Bins out = t.frame(in, 256);
                for (int k = 0; k < bins; ++k) {
                    const int m = wraps[size_t(k)];
                    if (m == 99) continue;
                    ++checked[m == 0 ? 0 : 1];
                    if (m == 0) {
                        ASSERT_EQ(binAt(out, k), binAt(unwrapped, k)) << "frame " << f << " bin " << k;
                        continue;
                    }
                    const double turn = f == 0 ? 0.0 : f * (a - m * bins) / 4.0;
                    const Bin r = std::polar(1.0f, float(2.0 * M_PI * (turn - std::floor(turn))));
                    ASSERT_LT(std::abs(binAt(out, k) - binAt(first, k) * r), 2e-4f) << "frame " << f << " bin " << k;
                }
            }
            EXPECT_GT(checked[0], 6 * 8);
            EXPECT_GT(checked[1], 6 * 8);
        }
    }
}

TEST(FreqShiftFrames, SizeChangeAndBrokenSpacingResetThePhase) {
    const Bins in = randomBins(1024, 6);
    const Bins small = randomBins(512, 6);
    Shifter s(1, samplesForBins(1.7));
    const Bins first = s.frame(in, 256);
    s.frame(in, 256);
    s.frame(in, 256);
    // A frame of another size is shifted with turn 0 ...
    Shifter t(1, samplesForBins(1.7));
    const Bins smallFirst = t.frame(small, 256);
    EXPECT_EQ(s.frame(small, 256), smallFirst);
    // ... and so is a frame of the old size after it (a size change again).
    EXPECT_EQ(s.frame(in, 300), first);
    // 1024 / 300 = 3 is no overlap: the next frame is reset too.
    EXPECT_EQ(s.frame(in, 256), first);
}

TEST(FreqShiftFrames, MalformedInputIsIgnoredOrSafe) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int mode : {0, 1, 2, 3, -1}) {
        for (bool wrap : {false, true}) {
            for (float shift : {nan, inf, -inf, 1e30f, -1e30f, 3e6f, -2e4f}) {
                SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(shift) + (wrap ? " wrap" : ""));
                standin::DspInstance dsp(pack(), "FreqShift");
                dsp.setInt("Shift Mode", mode);
                dsp.setBool("Wrap", wrap);
                float* a = dsp.audio("Shift");
                for (int i = 0; i < dsp.maxBlockSize(); ++i) a[i] = shift;
                settle(dsp);
                for (size_t bad : {size_t(0), size_t(8), size_t(1024), size_t(1031), size_t(1040), size_t(65552)})
                    EXPECT_TRUE(sendFrame(dsp, "Spectrum In", randomBytes(bad, 9)).empty()) << bad;
                Bins in = randomBins(256, 7);
                in[10] = nan;
                in[11] = inf;
                const auto sent = sendFrame(dsp, "Spectrum In", frameBytes(in, 5));
                ASSERT_EQ(sent.size(), 1u);
                EXPECT_EQ(sent[0].bytes.size(), in.size() * 4 + 5);
                for (size_t i = in.size() * 4; i < sent[0].bytes.size(); ++i) EXPECT_EQ(sent[0].bytes[i], 0);
                sendFrame(dsp, "Spectrum In", frameBytes(randomBins(16384, 8)));
                EXPECT_EQ(dsp.guardViolations(), 0);
            }
        }
    }
}

}  // namespace

// TeskQuadOscillator through the stand-in host: pitch laws measured by zero
// crossings, pulse width, the five shapes, sync, frequency and phase
// modulation, the Active gate with its statuses and sleep.
#include <cmath>

#include "host/core/built_libraries.h"
#include "tests/classic_modules/module_fixture.h"

namespace {

using namespace classic_test;

enum { PERFECT = 0, PERFECT2 = 1, BRIGHT = 2, MEDIUM = 3, DARK = 4 };

// The pitch value (host units, 1 V/octave) of a frequency.
float PitchOf(double hz) { return static_cast<float>(0.5 + std::log2(hz / 440.0) / 10.0); }

struct Quad {
    std::unique_ptr<ModuleHost> host;

    explicit Quad(float rate = 44100.f, int block = 1024, int shape = PERFECT, int fm = 0, int pm = 0,
                  int freq_scale = 0) {
        host = Start(standin::builtLibrary("TeskQuadOscillator"), rate, block);
        host->setValue(host->pinNamed("Shape"), shape);
        host->setValue(host->pinNamed("Audio Rate Frequency Modulation"), fm);
        host->setValue(host->pinNamed("Phase Modulation"), pm);
        host->setValue(host->pinNamed("Freq Scale"), freq_scale);
        // A streaming gate makes the module choose its loop for these choices.
        host->fillInput(host->pinNamed("Active"), 1.f);
        host->setInputStatus(host->pinNamed("Active"), STATUS_STREAMING);
    }
    std::vector<std::vector<float>> Run(std::vector<std::pair<Pin, Signal>> inputs, long frames) {
        inputs.emplace_back("Active", Constant(1.f));
        return classic_test::RunSignals(*host, inputs, {"Ramp Out", "Saw Out", "Pulse Out", "Triangle Out"}, frames);
    }
};

struct PitchCase {
    float rate;
    int freq_scale;
    float pitch;
    double hz;  // expected, after folding below a quarter of the rate
};

class TeskQuadOscPitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(TeskQuadOscPitch, FrequencyByZeroCrossings) {
    const PitchCase c = GetParam();
    Quad q(c.rate, 1024, PERFECT, 0, 0, c.freq_scale);
    const long frames = static_cast<long>(c.rate);  // one second
    auto out = q.Run({{"Pitch", Constant(c.pitch)}, {"Saw Level", Constant(1.f)}}, frames);
    EXPECT_NEAR(MeasureHz(out[1], c.rate, 1024), c.hz, c.hz * 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Laws, TeskQuadOscPitch,
    ::testing::Values(PitchCase{44100.f, 0, 0.5f, 440.0},  // 5 V is A440
                      PitchCase{44100.f, 0, 0.4f, 220.0},  // one volt down, an octave down
                      PitchCase{44100.f, 0, 0.6f, 880.0}, PitchCase{44100.f, 0, 0.1f, 27.5},
                      PitchCase{44100.f, 0, 0.9f, 7040.0},
                      PitchCase{44100.f, 0, 1.2f, 7040.0},    // 56320 Hz folds by three octaves
                      PitchCase{192000.f, 0, 1.2f, 28160.0},  // ... by one at 192 kHz
                      PitchCase{8000.f, 0, 0.5f, 440.0}, PitchCase{44100.f, 1, 0.1f, 1000.0},  // 1 V/kHz
                      PitchCase{44100.f, 1, 0.25f, 2500.0},
                      PitchCase{44100.f, 1, 1.5f, 7500.0}));  // 15 kHz folds once

TEST(TeskQuadOsc, NegativeKiloHertzPitchRunsBackwardsAndStaysInRange) {
    Quad q(44100.f, 1024, PERFECT, 0, 0, 1);
    auto out = q.Run({{"Pitch", Constant(-0.05f)}, {"Saw Level", Constant(1.f)}}, 44100);
    // A falling saw: the phase wraps from below, so the output keeps its
    // range and its frequency (500 Hz) instead of drifting away.
    EXPECT_LE(MaxAbs(out[1]), 0.5f);
    std::vector<float> inverted(out[1].size());
    for (std::size_t i = 0; i < inverted.size(); ++i) inverted[i] = -out[1][i];
    EXPECT_NEAR(MeasureHz(inverted, 44100.0, 1024), 500.0, 0.5);
}

// Perfect pulse: high for the fraction `width` of each period, a swing of
// the pulse level, and no DC.
TEST(TeskQuadOsc, PulseWidth) {
    for (float width : {0.1f, 0.25f, 0.5f, 0.8f}) {
        SCOPED_TRACE(width);
        Quad q;
        auto out = q.Run(
            {{"Pitch", Constant(PitchOf(441.0))}, {"Width", Constant(width)}, {"Pulse Level", Constant(0.5f)}},
            44100);
        const auto& p = out[2];
        float hi = -1e9f, lo = 1e9f;
        double sum = 0;
        long high = 0;
        for (float v : p) {
            hi = std::max(hi, v);
            lo = std::min(lo, v);
            sum += v;
            if (v > 0.f) ++high;
        }
        EXPECT_NEAR(hi - lo, 0.5f, 1e-6f);
        EXPECT_NEAR(high / static_cast<double>(p.size()), width, 0.01);
        EXPECT_NEAR(sum / p.size(), 0.0, 0.005);
    }
    // The width's ends silence the pulse.
    for (float width : {0.f, 1.f, -0.5f, 1.5f}) {
        Quad q;
        auto out = q.Run({{"Pitch", Constant(0.5f)}, {"Width", Constant(width)}}, 4096);
        EXPECT_EQ(MaxAbs(out[2]), 0.f) << width;
    }
}

// Each shape's edges: the largest step of the pulse between two samples at a
// low pitch (pulse level 0.5, square): Perfect jumps the whole swing, Bright
// keeps two thirds of it at the wrap, Medium a third, Dark has linear edges
// (and so has any shape value past the list).
TEST(TeskQuadOsc, PulseEdgesPerShape) {
    struct Case {
        int shape;
        float max_step;
    };
    for (Case c :
         {Case{PERFECT, 0.5f}, Case{BRIGHT, 1.f / 3.f}, Case{MEDIUM, 1.f / 6.f}, Case{DARK, 0.0125f}, Case{7, 0.0125f}}) {
        SCOPED_TRACE(c.shape);
        Quad q(44100.f, 1024, c.shape);
        auto out =
            q.Run({{"Pitch", Constant(0.3f)}, {"Width", Constant(0.5f)}, {"Pulse Level", Constant(0.5f)}}, 8192);
        float step = 0.f;
        for (std::size_t i = 1025; i < out[2].size(); ++i)
            step = std::max(step, std::fabs(out[2][i] - out[2][i - 1]));
        EXPECT_NEAR(step, c.max_step, 0.01f);
        EXPECT_NEAR(MeasureHz(out[2], 44100.0, 1024), 110.0, 0.5);
    }
}

// The triangle: a full-scale fold for Perfect (peaks at +-level/2), limited
// to 0.46 in the softened shapes and 0.45 in Perfect 2.
TEST(TeskQuadOsc, TrianglePeaksPerShape) {
    struct Case {
        int shape;
        float peak;
    };
    for (Case c : {Case{PERFECT, 0.5f}, Case{PERFECT2, 0.45f}, Case{BRIGHT, 0.46f}, Case{MEDIUM, 0.46f},
                   Case{DARK, 0.46f}}) {
        SCOPED_TRACE(c.shape);
        Quad q(44100.f, 1024, c.shape);
        auto out = q.Run({{"Pitch", Constant(0.3f)}, {"Triangle Level", Constant(1.f)}}, 8192);
        EXPECT_NEAR(MaxAbs(out[3], 1024), c.peak, 0.003f);
        EXPECT_NEAR(MeasureHz(out[3], 44100.0, 1024), 110.0, 0.5);
    }
}

// At the top of the range every softened output becomes the soft triangle
// times its level. Just below, the ramp fades in with the opposite sign (the
// ramp's polarity flips at the threshold, as the module always did).
TEST(TeskQuadOsc, HighPitchTurnsEveryOutputIntoTheTriangle) {
    struct Case {
        int shape;
        float above;   // pitch at or above the shape's top threshold
        float fading;  // pitch inside its cross-fade
    };
    for (Case c : {Case{PERFECT2, 0.76f, 0.74f}, Case{BRIGHT, 0.81f, 0.79f}, Case{MEDIUM, 0.81f, 0.79f},
                   Case{DARK, 0.86f, 0.84f}}) {
        SCOPED_TRACE(c.shape);
        const std::vector<std::pair<Pin, Signal>> levels{{"Ramp Level", Constant(0.5f)},
                                                         {"Saw Level", Constant(0.5f)},
                                                         {"Pulse Level", Constant(0.5f)},
                                                         {"Triangle Level", Constant(0.5f)}};
        Quad q(44100.f, 1024, c.shape);
        auto in = levels;
        in.emplace_back("Pitch", Constant(c.above));
        auto out = q.Run(in, 4096);
        ASSERT_GT(MaxAbs(out[3]), 0.1f);
        for (std::size_t i = 0; i < out[3].size(); ++i) {
            ASSERT_EQ(out[0][i], out[3][i]) << i;
            ASSERT_EQ(out[1][i], out[3][i]) << i;
            ASSERT_EQ(out[2][i], out[3][i]) << i;
        }
        Quad f(44100.f, 1024, c.shape);
        in = levels;
        in.emplace_back("Pitch", Constant(c.fading));
        out = f.Run(in, 4096);
        double ramp_dot_tri = 0, saw_dot_tri = 0;
        for (std::size_t i = 1024; i < out[3].size(); ++i) {
            ramp_dot_tri += out[0][i] * out[3][i];
            saw_dot_tri += out[1][i] * out[3][i];
        }
        EXPECT_LT(ramp_dot_tri, 0.0);
        EXPECT_GT(saw_dot_tri, 0.0);
    }
}

// Hard sync: every rising edge of "Sync" restarts the phase at 0, so the
// saw repeats with the sync period and reads -level/2 at each edge. A
// threshold of 1.0 (10 V) never syncs.
TEST(TeskQuadOsc, HardSyncFollowsTheSyncPeriod) {
    const long period = 441;  // 100 Hz square on "Sync"
    Signal square = [=](long n) { return n % period < period / 2 ? 0.5f : -0.5f; };
    Quad q;
    auto out = q.Run({{"Pitch", Constant(0.5f)}, {"Saw Level", Constant(1.f)}, {"Sync", square}}, 8 * period);
    for (long edge = 0; edge < 8 * period; edge += period) {
        EXPECT_EQ(out[1][edge], -0.5f) << edge;
    }
    for (long n = period; n + period < 8 * period; ++n) {
        ASSERT_EQ(out[1][n], out[1][n + period]) << n;
    }

    Quad free;
    out = free.Run({{"Pitch", Constant(0.5f)},
                    {"Saw Level", Constant(1.f)},
                    {"Sync", square},
                    {"Sync Threshold", Constant(1.f)}},
                   44100);
    EXPECT_NEAR(MeasureHz(out[1], 44100.0), 440.0, 0.5);
}

// Soft sync and the sync advance: an edge restarts the phase only when the
// phase lies above "Sync Threshold", and restarts it at "Sync Advance" times
// the sync sample.
TEST(TeskQuadOsc, SoftSyncAndAdvance) {
    const long period = 441;
    Signal square = [=](long n) { return n % period < period / 2 ? 0.5f : -0.5f; };
    const float increment = 440.f / 44100.f;
    for (float advance : {0.f, 0.5f}) {
        Quad q;
        auto out = q.Run({{"Pitch", Constant(0.5f)},
                          {"Saw Level", Constant(1.f)},
                          {"Sync", square},
                          {"Sync Threshold", Constant(0.5f)},
                          {"Sync Advance", Constant(advance)}},
                         40 * period);
        int synced = 0, free_running = 0;
        for (long edge = period; edge < 40 * period; edge += period) {
            float phase = out[1][edge - 1] + 0.5f + increment;  // the phase reaching the edge
            if (phase >= 1.f) phase -= 1.f;
            if (std::fabs(phase - 0.5f) < 1e-3f) continue;  // too close to call
            if (phase > 0.5f) {
                ++synced;
                EXPECT_EQ(out[1][edge], advance * 0.5f - 0.5f) << edge;
            } else {
                ++free_running;
                EXPECT_NEAR(out[1][edge], phase - 0.5f, 1e-4f) << edge;
            }
        }
        EXPECT_GT(synced, 3);
        if (advance == 0.f) {
            EXPECT_GT(free_running, 3);  // from 0, 441 samples end at phase 0.4: below the threshold
        }
    }
}

// Frequency modulation: "Enable" follows the pitch at every sample, while
// the plain loop reads it once per call; "Half" averages pairs of samples.
TEST(TeskQuadOsc, AudioRateFrequencyModulation) {
    const int block = 1024;
    Signal step = [](long n) { return (n % 1024) < 512 ? 0.5f : 0.6f; };
    for (int fm : {0, 1}) {
        Quad q(44100.f, block, PERFECT, fm);
        auto out = q.Run({{"Pitch", step}, {"Saw Level", Constant(1.f)}}, 4 * block);
        EXPECT_NEAR(MeasureHz(out[1], 44100.0, 2 * block + 20, 2 * block + 512), 440.0, 5.0) << fm;
        EXPECT_NEAR(MeasureHz(out[1], 44100.0, 2 * block + 532, 3 * block), fm ? 880.0 : 440.0, 9.0) << fm;
    }
    // Pitch alternating 0.4 / 0.6 per sample: the half-rate mean is 0.5
    // (440 Hz); full rate alternates 220 and 880 Hz steps (550 Hz on average).
    Signal alternating = [](long n) { return n % 2 ? 0.6f : 0.4f; };
    for (auto [fm, hz] : {std::pair<int, double>{2, 440.0}, {1, 550.0}}) {
        Quad q(44100.f, block, PERFECT, fm);
        auto out = q.Run({{"Pitch", alternating}, {"Saw Level", Constant(1.f)}}, 44100);
        EXPECT_NEAR(MeasureHz(out[1], 44100.0, block), hz, 0.5) << fm;
    }
}

// Phase modulation moves the output by "Phase" * "Phase Mod" turns without
// touching the running phase; a non-finite amount leaves the phase alone.
TEST(TeskQuadOsc, PhaseModulation) {
    const float pitch = PitchOf(441.0);  // 100 samples per period
    Quad plain(44100.f, 1024, PERFECT, 0, 0);
    auto ref = plain.Run({{"Pitch", Constant(pitch)}, {"Triangle Level", Constant(1.f)}}, 8192);
    Quad moved(44100.f, 1024, PERFECT, 0, 1);
    auto out = moved.Run({{"Pitch", Constant(pitch)},
                          {"Triangle Level", Constant(1.f)},
                          {"Phase", Constant(0.5f)},
                          {"Phase Mod", Constant(0.5f)}},
                         8192);
    float worst = 0.f;
    for (std::size_t n = 100; n < out[3].size(); ++n)
        worst = std::max(worst, std::fabs(out[3][n] - ref[3][n - 25]));
    EXPECT_LT(worst, 2e-3f);

    for (float bad : {INFINITY, -INFINITY, NAN, 1e30f}) {
        Quad q(44100.f, 1024, PERFECT, 0, 1);
        out = q.Run({{"Pitch", Constant(pitch)},
                     {"Triangle Level", Constant(1.f)},
                     {"Phase", Constant(bad)},
                     {"Phase Mod", Constant(0.5f)}},
                    8192);
        ASSERT_TRUE(AllFinite(out[3])) << bad;
        if (!std::isfinite(bad)) {
            for (std::size_t n = 0; n < out[3].size(); ++n) {
                ASSERT_EQ(out[3][n], ref[3][n]) << bad << " at " << n;
            }
        }
    }
}

// "Active" 0: silent outputs, a one-time change reported on all four, and a
// request to sleep after one block.
TEST(TeskQuadOsc, InactiveGateSilencesAndSleeps) {
    auto host = Start(standin::builtLibrary("TeskQuadOscillator"), 44100.f, 256);
    host->fillInput(host->pinNamed("Saw Level"), 1.f);
    auto out = RunSignals(*host, {}, {"Ramp Out", "Saw Out", "Pulse Out", "Triangle Out"}, 1024);
    for (const auto& o : out) {
        EXPECT_EQ(MaxAbs(o), 0.f);
    }
    for (const char* pin : {"Ramp Out", "Saw Out", "Pulse Out", "Triangle Out"}) {
        EXPECT_EQ(host->outputStatus(host->pinNamed(pin)), STATUS_ONE_CHANGE);
    }
    EXPECT_TRUE(host->sleeping());
}

// A gate that streams keeps the outputs streaming even when it reads 0 at
// the instant of the status change (an envelope about to rise).
TEST(TeskQuadOsc, StreamingGateNeverSleepsEvenWhenZeroAtTheEvent) {
    auto host = Start(standin::builtLibrary("TeskQuadOscillator"), 44100.f, 256);
    host->fillInput(host->pinNamed("Saw Level"), 1.f);
    host->fillInput(host->pinNamed("Active"), 0.f);
    host->setInputStatus(host->pinNamed("Active"), STATUS_STREAMING);
    Signal gate = [](long n) { return n < 300 ? 0.f : 1.f; };
    auto out = RunSignals(*host, {{"Active", gate}}, {"Saw Out"}, 4096);
    for (const char* pin : {"Ramp Out", "Saw Out", "Pulse Out", "Triangle Out"}) {
        EXPECT_EQ(host->outputStatus(host->pinNamed(pin)), STATUS_STREAMING);
    }
    EXPECT_FALSE(host->sleeping());
    EXPECT_EQ(MaxAbs(out[0], 0, 256), 0.f);  // the gate is read once per block
    EXPECT_GT(MaxAbs(out[0], 512), 0.4f);
}

}  // namespace

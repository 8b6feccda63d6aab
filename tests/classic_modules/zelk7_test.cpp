// zelk7 through the stand-in host: seven quantised square oscillators,
// re-pitched together on each rising gate edge.
#include <cmath>

#include "host/core/built_libraries.h"
#include "tests/classic_modules/module_fixture.h"

namespace {

using namespace classic_test;

// The frequency an oscillator really plays: the wave table of 10000 steps is
// stepped by 10000 / (whole samples per period of the pitch).
double QuantisedHz(double pitch, double fs) {
    const long period = static_cast<long>(fs / (440.0 * std::pow(2.0, 10.0 * pitch - 5.0)));
    return period >= 1 ? (10000 / period) * fs / 10000.0 : 0.0;
}

std::vector<std::pair<Pin, Signal>> AllPitches(Signal pitch, Signal gate) {
    std::vector<std::pair<Pin, Signal>> in{{"gate", gate}};
    for (const char* f : {"f1", "f2", "f3", "f4", "f5", "f6", "f7"}) in.emplace_back(f, pitch);
    return in;
}

TEST(Zelk7, QuantisedFrequencyAndPeak) {
    struct Case {
        float rate, pitch;
    };
    for (Case c : {Case{44100.f, 0.5f}, Case{44100.f, 0.4f}, Case{44100.f, 0.1f}, Case{48000.f, 0.55f},
                   Case{192000.f, 0.7f}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.pitch);
        auto host = Start(standin::builtLibrary("zelk7"), c.rate, 512);
        const long frames = static_cast<long>(c.rate);
        auto out = RunSignals(*host, AllPitches(Constant(c.pitch), Constant(1.f)), {"out"}, frames)[0];
        // Seven oscillators in phase: a square of +-1.4 at the quantised pitch.
        EXPECT_NEAR(MaxAbs(out), 1.4f, 1e-5f);
        EXPECT_NEAR(MeasureHz(out, c.rate), QuantisedHz(c.pitch, c.rate), 0.01);
    }
    // 440 Hz at 44100: period 100.2 -> 100 samples -> 441 Hz.
    EXPECT_DOUBLE_EQ(QuantisedHz(0.5, 44100.0), 441.0);
}

// The pitches count only at a rising gate: later changes are ignored until
// the next edge, where all seven restart at phase 0 with the new pitches.
TEST(Zelk7, RepitchOnRisingGateOnly) {
    auto host = Start(standin::builtLibrary("zelk7"), 44100.f, 1000);
    Signal pitch = [](long n) { return n < 5000 ? 0.5f : 0.4f; };
    Signal gate = [](long n) { return n >= 10000 && n < 10100 ? 0.f : 1.f; };
    auto out = RunSignals(*host, AllPitches(pitch, gate), {"out"}, 20000)[0];
    EXPECT_NEAR(MeasureHz(out, 44100.0, 100, 9900), 441.0, 0.1);     // pitch change at 5000 ignored
    EXPECT_EQ(out[10100], 0.f);                                      // restart at phase 0
    EXPECT_NEAR(MeasureHz(out, 44100.0, 10100, 20000), 220.5, 0.1);  // 0.4: 200 samples per period
}

// Each oscillator plays its own pitch: the sum of seven different squares
// holds all seven fundamentals (checked by correlation with each).
TEST(Zelk7, SevenIndependentOscillators) {
    auto host = Start(standin::builtLibrary("zelk7"), 44100.f, 1024);
    const float pitches[7] = {0.36f, 0.435f, 0.455f, 0.48f, 0.53f, 0.575f, 0.595f};  // the defaults
    std::vector<std::pair<Pin, Signal>> in = AllPitches(Constant(0.f), Constant(1.f));
    for (int k = 0; k < 7; ++k) in[size_t(k) + 1].second = Constant(pitches[k]);
    auto out = RunSignals(*host, in, {"out"}, 44100)[0];
    for (float p : pitches) {
        const double hz = QuantisedHz(p, 44100.0);
        double re = 0, im = 0;
        for (std::size_t n = 0; n < out.size(); ++n) {
            re += out[n] * std::cos(2 * M_PI * hz * n / 44100.0);
            im += out[n] * std::sin(2 * M_PI * hz * n / 44100.0);
        }
        // A square of amplitude 0.2 has a fundamental of 0.2 * 4 / pi (a bit
        // less with the sloped edges).
        const double amplitude = 2 * std::hypot(re, im) / out.size();
        EXPECT_NEAR(amplitude, 0.25, 0.02) << p;
    }
}

TEST(Zelk7, SilentUntilTheFirstEdgeAndAlwaysStreaming) {
    auto host = Start(standin::builtLibrary("zelk7"), 44100.f, 256);
    auto out = RunSignals(*host, AllPitches(Constant(0.5f), Constant(0.f)), {"out"}, 2048)[0];
    EXPECT_EQ(MaxAbs(out), 0.f);
    EXPECT_EQ(host->outputStatus(host->pinNamed("out")), STATUS_STREAMING);
    EXPECT_FALSE(host->sleeping());
    EXPECT_TRUE(standin::takeCheckFailures().empty());
}

// At 8000 Hz the top of the pitch range lies above the sample rate: the
// period is below one sample and the oscillator stays silent (no division
// by zero).
TEST(Zelk7, PeriodBelowOneSampleIsSilent) {
    auto host = Start(standin::builtLibrary("zelk7"), 8000.f, 64);
    auto out = RunSignals(*host, AllPitches(Constant(1.f), Constant(1.f)), {"out"}, 4096)[0];
    EXPECT_EQ(MaxAbs(out), 0.f);
    host = Start(standin::builtLibrary("zelk7"), 8000.f, 64);
    std::vector<std::pair<Pin, Signal>> in = AllPitches(Constant(1.f), Constant(1.f));
    in[1].second = Constant(0.5f);  // one audible oscillator
    out = RunSignals(*host, in, {"out"}, 8000)[0];
    EXPECT_NEAR(MaxAbs(out), 0.2f, 1e-6f);
    EXPECT_NEAR(MeasureHz(out, 8000.0), QuantisedHz(0.5, 8000.0), 0.01);
}

}  // namespace

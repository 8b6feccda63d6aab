// Zorp_Granulator through the stand-in host: grain timing and length, the
// delay and pitch ratio of the grains, the seven envelope choices, the
// latency output, random variation with a fixed seed, "Max Buffer (ms)"
// changes, statuses and sleep.
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>

#include "host/core/built_libraries.h"
#include "tests/classic_modules/module_fixture.h"
#if defined(QSM_PE_LOADER)
#include "host/pe/stand_ins.h"
#endif

namespace {

using namespace classic_test;

enum {
    ENV_NONE = 0,
    ENV_SINE,
    ENV_GAUSSIAN,
    ENV_QUASI_GAUSSIAN,
    ENV_RECTIFIED_SINE,
    ENV_TRIANGLE,
    ENV_TRAPEZOID
};

// The seeding hook is a test export of the Linux build only; the Windows
// DLL (loaded instead when QSM_WIN32_DLL_DIR is set) seeds from the C
// runtime's clock at start-up, which the PE loader lets a test set: there a
// seed is the clock's reading while the module starts.
bool HasSeedingHook() { return std::getenv("QSM_WIN32_DLL_DIR") == nullptr; }

void SeedRandom(unsigned seed) {
    void* handle = dlopen(standin::builtLibrary("Zorp_Granulator"), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto seed_fn = reinterpret_cast<void (*)(unsigned)>(dlsym(handle, "ZorpGranulatorSeedRandom"));
    ASSERT_NE(seed_fn, nullptr);
    seed_fn(seed);
    dlclose(handle);
}

#if defined(QSM_PE_LOADER)
// The DLL's clock reads this seed while a ClockSeed lives.
struct ClockSeed {
    static int64_t& value() {
        static int64_t seed = 0;
        return seed;
    }
    static int64_t read() { return value(); }
    explicit ClockSeed(unsigned seed) {
        value() = seed;
        pe::setTimeSource(&ClockSeed::read);
    }
    ~ClockSeed() { pe::setTimeSource(nullptr); }
};
#endif

struct Gran {
    std::unique_ptr<ModuleHost> host;
    explicit Gran(int envelope = ENV_NONE, float rate = 44100.f, int block = 1024, int grain_pitch = 0) {
        host = Start(standin::builtLibrary("Zorp_Granulator"), rate, block);
        host->setValue(host->pinNamed("Envelope Type"), envelope);
        host->setValue(host->pinNamed("Grain Pitch"), grain_pitch);
        host->setInputStatus(host->pinNamed("Input"), STATUS_STREAMING);
    }
    std::vector<std::vector<float>> Run(const std::vector<std::pair<Pin, Signal>>& inputs, long frames) {
        return classic_test::RunSignals(*host, inputs, {"Output", "Latency (ms)"}, frames);
    }
};

// Starts of the stretches where |x| > threshold after a stretch at or below.
std::vector<long> Onsets(const std::vector<float>& x, float threshold = 0.5f) {
    std::vector<long> at;
    for (std::size_t i = 1; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold && !(std::fabs(x[i - 1]) > threshold))
            at.push_back(static_cast<long>(i));
    return at;
}

// Rectangular grains of a DC input: the output is 1 while a grain plays.
// 10 ms grains every 20 ms at 44100 Hz: 441 samples on, 441 off. At 8080 Hz
// a 50 ms grain is exactly 404 samples (a hundredth of the rate taken as
// 80.8, not one float step below it).
TEST(ZorpGranulator, GrainTimingAndLength) {
    struct Case {
        float rate, size, interval_ms;
        long length, interval;
    };
    for (Case c : {Case{44100.f, 1.f, 2.f, 441, 882}, Case{48000.f, 1.f, 2.f, 480, 960},
                   Case{8080.f, 5.f, 10.f, 404, 808}}) {
        SCOPED_TRACE(c.rate);
        Gran g(ENV_NONE, c.rate);
        auto out = g.Run(
            {{"Input", Constant(1.f)},
             {"Grain Size (ms)", Constant(c.size)},
             {"Grain Rate (ms)", Constant(c.interval_ms)}},
            12 * c.interval);
        const auto onsets = Onsets(out[0]);
        ASSERT_GE(onsets.size(), 10u);
        // The first grain starts on empty history and reaches the input late.
        for (std::size_t k = 2; k < onsets.size(); ++k) {
            EXPECT_EQ(onsets[k] - onsets[k - 1], c.interval);
        }
        for (long n = onsets[1]; n < onsets[1] + c.interval; ++n) {
            ASSERT_EQ(out[0][n], n < onsets[1] + c.length ? 1.f : 0.f) << n;
        }
        EXPECT_NEAR(out[1].back(), c.size, 1e-4f);  // the grain reads its own length back
    }
}

// "Phase Shift" moves the grain train: 1.0 delays the following grains by
// half an interval (441 of 882 samples).
TEST(ZorpGranulator, PhaseShiftMovesTheGrainTrain) {
    std::vector<long> onsets[2];
    for (int shifted : {0, 1}) {
        Gran g;
        auto out = g.Run({{"Input", Constant(1.f)},
                          {"Grain Size (ms)", Constant(1.f)},
                          {"Grain Rate (ms)", Constant(2.f)},
                          {"Phase Shift", Constant(shifted ? 1.f : 0.f)}},
                         22050);
        onsets[shifted] = Onsets(out[0]);
    }
    ASSERT_GE(onsets[1].size(), 10u);
    for (std::size_t k = 3; k < 10; ++k) {
        EXPECT_EQ(onsets[1][k] - onsets[1][k - 1], 882);
        EXPECT_EQ((onsets[1][k] - onsets[0][k]) % 882, 441) << k;
    }
}

// Latency output: the grain reads L * ratio samples back (L the grain
// length), shown in host milliseconds (2.0 = 20 ms at ratio 1).
TEST(ZorpGranulator, LatencyOutput) {
    struct Case {
        float size, pitch, latency;
    };
    for (Case c : {Case{2.f, 0.5f, 2.f}, Case{1.f, 0.5f, 1.f}, Case{2.f, 0.6f, 4.f}, Case{4.f, 0.4f, 2.f}}) {
        Gran g;
        auto out = g.Run({{"Grain Size (ms)", Constant(c.size)}, {"Pitch", Constant(c.pitch)}}, 4096);
        EXPECT_NEAR(out[1].back(), c.latency, 1e-3f) << c.size << " " << c.pitch;
    }
}

// At pitch 0.5 a grain is the input delayed by its latency; at 0.6 it plays
// the recorded past at twice the speed, so a 200 Hz sine comes out at 400 Hz.
TEST(ZorpGranulator, DelayAndPitchRatio) {
    const double fs = 44100;
    Signal sine = Sine(200.0, fs);
    {
        Gran g;
        auto out =
            g.Run({{"Input", sine}, {"Grain Size (ms)", Constant(2.f)}, {"Grain Rate (ms)", Constant(2.f)}}, 22050);
        const long delay = 882 - 1;  // read from 882 samples back, one sample after the newest
        float worst = 0.f;
        for (long n = 4410; n < 22050; ++n) worst = std::max(worst, std::fabs(out[0][n] - sine(n - delay)));
        EXPECT_LT(worst, 1e-5f);
    }
    {
        Gran g;
        auto out = g.Run({{"Input", sine},
                          {"Pitch", Constant(0.6f)},
                          {"Grain Size (ms)", Constant(10.f)},
                          {"Grain Rate (ms)", Constant(10.f)}},
                         44100);
        // Grains of 4410 samples start every 4410; measure inside the third.
        EXPECT_NEAR(MeasureHz(out[0], fs, 2 * 4410 + 10, 3 * 4410 - 10), 400.0, 1.0);
    }
}

// Envelope shapes, read off one grain of a DC input against their formulas
// at x = position within the grain.
TEST(ZorpGranulator, EnvelopeShapes) {
    struct Case {
        int type;
        double (*shape)(double);
    };
    const Case cases[] = {
        {ENV_NONE, [](double) { return 1.0; }},
        {ENV_SINE, [](double x) { return 0.5 - 0.5 * std::cos(2 * M_PI * x); }},
        {ENV_GAUSSIAN, [](double x) { return std::exp(-4.5 * (2 * x - 1) * (2 * x - 1)); }},
        {ENV_QUASI_GAUSSIAN,
         [](double x) {
             if (x <= 0.3) return std::exp(-4.5 * std::pow(x / 0.3 - 1, 2));
             if (x >= 0.7) return std::exp(-4.5 * std::pow((x - 0.7) / 0.3, 2));
             return 1.0;
         }},
        {ENV_RECTIFIED_SINE, [](double x) { return std::sin(M_PI * x); }},
        {ENV_TRIANGLE, [](double x) { return 1 - std::fabs(2 * x - 1); }},
        {ENV_TRAPEZOID,
         [](double x) {
             return std::min({1.0, x / 0.3, (1 - x) / 0.3});
         }},
        {9, [](double) { return 1.0; }},  // outside the list: no envelope
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Gran g(c.type);
        // 20 ms grains every 40 ms, on DC, after the ring holds the DC.
        auto out = g.Run(
            {{"Input", Constant(1.f)}, {"Grain Size (ms)", Constant(2.f)}, {"Grain Rate (ms)", Constant(4.f)}},
            8 * 1764);
        const long start = 4 * 1764, length = 882;
        double worst = 0;
        for (long i = 0; i < length; ++i)
            worst = std::max(worst, std::fabs(out[0][start + i] - c.shape(static_cast<double>(i) / length)));
        EXPECT_LT(worst, 0.02);
        for (long i = length; i < 1764; ++i) {
            ASSERT_EQ(out[0][start + i], 0.f) << i;
        }
    }
}

// Grain Rate Var: each grain's interval is 100 / W times the nominal, with W
// drawn from 100 +- 50; a fixed seed repeats the exact output.
TEST(ZorpGranulator, RandomVariationIsBoundedAndReproducible) {
    auto run = [](unsigned seed) {
#if defined(QSM_PE_LOADER)
        const ClockSeed clock(seed);
#endif
        Gran g;
        if (HasSeedingHook()) SeedRandom(seed);  // after start-up, which seeds from the clock
        return g.Run({{"Input", Constant(1.f)},
                      {"Grain Size (ms)", Constant(0.5f)},
                      {"Grain Rate (ms)", Constant(2.f)},
                      {"Grain Rate Var", Constant(1.f)},
                      {"Pitch Var", Constant(0.001f)}},
                     44100)[0];
    };
    const auto a = run(1234), b = run(1234), c = run(99);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    const auto onsets = Onsets(a);
    ASSERT_GT(onsets.size(), 20u);
    long shortest = 1 << 30, longest = 0;
    for (std::size_t k = 2; k < onsets.size(); ++k) {
        shortest = std::min(shortest, onsets[k] - onsets[k - 1]);
        longest = std::max(longest, onsets[k] - onsets[k - 1]);
    }
    EXPECT_GE(shortest, 588 - 1);  // 882 * 100 / 150
    EXPECT_LE(longest, 1764 + 1);  // 882 * 100 / 50
    EXPECT_GT(longest - shortest, 300);
}

// A pitch change in the middle of a grain: Variable grains follow it at
// once, Fixed grains keep the ratio they started with until the next grain.
TEST(ZorpGranulator, VariableGrainsFollowPitchChanges) {
    const long grain = 4410;  // 100 ms grains back to back
    Signal pitch = [=](long n) { return n < 2 * grain + grain / 2 ? 0.5f : 0.6f; };
    for (int variable : {0, 1}) {
        Gran g(ENV_NONE, 44100.f, 1024, variable);
        auto out = g.Run({{"Input", Sine(200.0, 44100.0)},
                          {"Pitch", pitch},
                          {"Grain Size (ms)", Constant(10.f)},
                          {"Grain Rate (ms)", Constant(10.f)}},
                         4 * grain);
        EXPECT_NEAR(MeasureHz(out[0], 44100.0, 2 * grain + 50, 2 * grain + grain / 2 - 50), 200.0, 1.0);
        EXPECT_NEAR(MeasureHz(out[0], 44100.0, 2 * grain + grain / 2 + 50, 3 * grain - 50),
                    variable ? 400.0 : 200.0, 1.0)
            << variable;
        EXPECT_NEAR(MeasureHz(out[0], 44100.0, 3 * grain + 50, 4 * grain - 50), 400.0, 1.0);
    }
}

// Variable pitch: running grains follow the pitch; Gliss Allowance scales how
// far back a grain starts (latency 2 * 4 = 8 at ratio 1 with allowance 4).
TEST(ZorpGranulator, VariablePitchGlissAllowance) {
    Gran g(ENV_NONE, 44100.f, 1024, 1);
    g.host->setValue(g.host->pinNamed("Gliss Allowance"), 4);
    g.host->setInputStatus(g.host->pinNamed("Gliss Allowance"), STATUS_ONE_CHANGE);
    auto out = g.Run({{"Input", Sine(200.0, 44100.0)}, {"Grain Size (ms)", Constant(2.f)}}, 8192);
    EXPECT_NEAR(out[1].back(), 8.f, 1e-3f);
    EXPECT_TRUE(AllFinite(out[0]));
}

// Off: silent output, latency holds its last value. All inputs quiet: the
// module goes silent at once and asks to sleep after two blocks.
TEST(ZorpGranulator, OffSilenceAndSleep) {
    Gran g;
    auto out = g.Run({{"Input", Constant(1.f)}}, 4096);
    ASSERT_GT(MaxAbs(out[0]), 0.5f);
    const float latency = out[1].back();
    g.host->setValue(g.host->pinNamed("Off/On"), 0);
    g.host->setInputStatus(g.host->pinNamed("Off/On"), STATUS_ONE_CHANGE);
    g.host->setInputStatus(g.host->pinNamed("Input"), STATUS_STREAMING);
    out = g.Run({{"Input", Constant(1.f)}}, 4096);
    EXPECT_EQ(MaxAbs(out[0]), 0.f);
    EXPECT_EQ(out[1].back(), latency);

    Gran q;
    q.host->setInputStatus(q.host->pinNamed("Input"), STATUS_QUIET);
    out = q.Run({{"Input", Constant(1.f)}}, 1024);
    EXPECT_FALSE(q.host->sleeping());
    EXPECT_EQ(q.host->outputStatus(q.host->pinNamed("Output")), STATUS_QUIET);
    q.Run({{"Input", Constant(1.f)}}, 2048);
    EXPECT_TRUE(q.host->sleeping());
    EXPECT_EQ(MaxAbs(out[0]), 0.f);
}

// Sample rates no real host runs at, and a block size far beyond any
// buffer, are still finite positive numbers the module accepts: the ring
// size (ten seconds at most) and the sleep countdown (two blocks) saturate
// instead of overflowing (the sanitizer build watches), and the module runs.
TEST(ZorpGranulator, AbsurdRateAndBlockSizeSaturate) {
    for (float rate : {2.2e8f, 2147483647.f, 3.4e38f}) {
        SCOPED_TRACE(rate);
        Gran g(ENV_NONE, rate, 64);
        g.host->setValue(g.host->pinNamed("Max Buffer (ms)"), 20000.f);
        g.host->setInputStatus(g.host->pinNamed("Max Buffer (ms)"), STATUS_ONE_CHANGE);
        auto out = g.Run({{"Input", Constant(0.5f)}}, 256);
        EXPECT_TRUE(AllFinite(out[0]));
    }
    Gran q(ENV_NONE, 44100.f, 64);
    for (int frames : {(1 << 30) + 1, 2147483647}) {
        q.host->request(REQ_SET_BLOCK_SIZE, 0, frames);
        q.host->setInputStatus(q.host->pinNamed("Input"), STATUS_QUIET);
        auto out = q.Run({{"Input", Constant(0.f)}}, 256);
        EXPECT_EQ(MaxAbs(out[0]), 0.f);
        EXPECT_FALSE(q.host->sleeping());  // the countdown is long, not negative
    }
}

// "Max Buffer (ms)" resizes the ring while grains play: shrinking it must
// not write or read past the new ring (the sanitizer build watches), and the
// granulator keeps working with the smaller ring.
TEST(ZorpGranulator, MaxBufferChangesWhileRunning) {
    for (float ms : {5.f, 0.f, 20000.f, 500.f, -3.f, NAN}) {
        SCOPED_TRACE(ms);
        Gran g;
        auto out = g.Run({{"Input", Sine(300.0, 44100.0)}}, 3000);
        g.host->setValue(g.host->pinNamed("Max Buffer (ms)"), ms);
        g.host->setInputStatus(g.host->pinNamed("Max Buffer (ms)"), STATUS_ONE_CHANGE);
        g.host->setInputStatus(g.host->pinNamed("Input"), STATUS_STREAMING);
        out = g.Run({{"Input", Sine(300.0, 44100.0)}}, 8192);
        EXPECT_TRUE(AllFinite(out[0]));
        EXPECT_LE(MaxAbs(out[0]), 0.5f + 1e-5f);
    }
}

}  // namespace

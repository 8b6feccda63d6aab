// grist16, grist12 and grist8 through the stand-in host: outputs against
// the chain-of-sums formula computed independently in double precision,
// determinism, the builds' shared outputs, the initial seed, statuses and
// sleep.
#include <algorithm>
#include <cmath>

#include "host/core/built_libraries.h"
#include "tests/classic_modules/module_fixture.h"

namespace {

using namespace classic_test;

const std::vector<double> kGrist16 = {67.3, 71.9, 73.9, 74.3, 76.1, 76.9, 82.9, 83.9,
                                      85.7, 90.7, 93.7, 94.7, 95.3, 96.7, 97.1, 98.3};
const std::vector<double> kGrist8 = {76.1, 82.9, 85.7, 94.7, 95.3, 96.7, 97.1, 98.3};

struct Build {
    const char* name;
    const char* path;
    std::vector<double> multipliers;
    float initial_seed;
};

std::vector<Build> Builds() {
    return {{"grist16", standin::builtLibrary("grist16"), kGrist16, 0.f},
            {"grist12", standin::builtLibrary("grist12"), std::vector<double>(kGrist16.begin(), kGrist16.begin() + 12),
             0.f},
            {"grist8", standin::builtLibrary("grist8"), kGrist8, -11.f}};
}

// The fractional parts of S1 = (x + 1.19) / (x + 0.1) + x m1, Sk = x mk + S(k-1).
std::vector<double> Expected(const std::vector<double>& m, double x) {
    std::vector<double> out;
    double s = (x + 1.19) / (x + 0.1);
    for (double mk : m) {
        s += x * mk;
        out.push_back(s - std::trunc(s));
    }
    return out;
}

void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

// A started module whose seed streams, so it never sleeps.
std::unique_ptr<ModuleHost> StartStreaming(const char* path, int block) {
    auto host = Start(path, 44100.f, block);
    host->setInputStatus(host->pinNamed("seed"), STATUS_STREAMING);
    return host;
}

// The n outputs, host pins 1..n: all labelled "out", so by index.
std::vector<Pin> Outputs(int n) {
    std::vector<Pin> pins;
    for (int k = 1; k <= n; ++k) pins.push_back(k);
    return pins;
}

class Grist : public ::testing::TestWithParam<Build> {};

// Each seed gives the formula's values on every output (float sums of size
// up to ~1500 carry errors of a few 1e-4); seed 0 after another seed gives
// 11.9 on every sum, so 0.9 everywhere; a negative seed negative values.
TEST_P(Grist, OutputsFollowTheFormula) {
    const Build& b = GetParam();
    const int n = static_cast<int>(b.multipliers.size());
    for (float seed : {1.f, 0.37f, -1.f, 2.f, -0.73f, 0.05f, 0.f}) {
        SCOPED_TRACE(seed);
        auto host = StartStreaming(b.path, 64);
        Signal s = [=](long i) { return i < 10 ? 3.f : seed; };
        auto out = RunSignals(*host, {{"seed", s}}, Outputs(n), 128);
        const auto want = Expected(b.multipliers, seed);
        for (int k = 0; k < n; ++k) {
            const double d = std::fabs(out[k][127] - want[k]);
            EXPECT_LT(std::min(d, std::fabs(1 - d)), 3e-3)
                << "output " << k + 1 << ": " << out[k][127] << " vs " << want[k];
            EXPECT_LT(std::fabs(out[k][127]), 1.f);
            if (seed < 0 && want[k] != 0) {
                EXPECT_LT(out[k][127], 0.f);
            }
            if (seed == 0.f) {
                EXPECT_NEAR(out[k][127], 0.9f, 1e-5f);
            }
        }
    }
    // The edge value: 2.19 / 1.1 + 67.3 = 69.290909...
    if (b.multipliers[0] == 67.3) {
        auto host = Start(b.path, 44100.f, 64);
        EXPECT_NEAR(RunSignals(*host, {{"seed", Constant(1.f)}}, {1}, 64)[0][63], 0.290909f, 1e-4f);
    }
}

// Same seeds, same values, whatever the history; values hold between seed
// changes; a seed equal to the build's initial one gives zeros.
TEST_P(Grist, DeterministicAndMemoryless) {
    const Build& b = GetParam();
    const int n = static_cast<int>(b.multipliers.size());
    Signal switching = [](long i) { return (i / 7) % 2 ? 0.25f : -2.5f; };
    auto a = RunSignals(*StartStreaming(b.path, 32), {{"seed", switching}}, Outputs(n), 256);
    Signal other = [](long i) { return i < 100 ? 9.f : ((i / 7) % 2 ? 0.25f : -2.5f); };
    auto c = RunSignals(*StartStreaming(b.path, 32), {{"seed", other}}, Outputs(n), 256);
    for (int k = 0; k < n; ++k) {
        for (long i = 100; i < 256; ++i) {
            ASSERT_EQ(a[k][i], c[k][i]) << k << " " << i;
        }
        for (long i = 7; i + 14 < 256; ++i) {
            ASSERT_EQ(a[k][i], a[k][i + 14]) << k << " " << i;
        }
    }
    auto z = RunSignals(*Start(b.path, 44100.f, 32), {{"seed", Constant(b.initial_seed)}}, Outputs(n), 64);
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(MaxAbs(z[k]), 0.f);
    }
}

// A NaN or infinite seed leaves the outputs as they were; the seed -0.1
// (a zero divisor) gives zeros rather than non-finite values.
TEST_P(Grist, NonFiniteSeeds) {
    const Build& b = GetParam();
    const int n = static_cast<int>(b.multipliers.size());
    for (float bad : {NAN, INFINITY, -INFINITY, -0.1f}) {
        Signal s = [=](long i) { return i < 32 ? 0.6f : bad; };
        auto out = RunSignals(*StartStreaming(b.path, 32), {{"seed", s}}, Outputs(n), 96);
        for (int k = 0; k < n; ++k) {
            ASSERT_TRUE(AllFinite(out[k]));
            if (std::isfinite(bad)) {  // -0.1: the first divisor is 0
                EXPECT_EQ(out[k][95], 0.f);
            } else {
                EXPECT_EQ(out[k][95], out[k][31]) << bad;
            }
        }
    }
}

// A static seed lets the host put the module to sleep after one block; a
// streaming one keeps it running. A static seed of 0 reports a one-time
// change, any other static value quiet.
TEST_P(Grist, StatusesAndSleep) {
    const Build& b = GetParam();
    const int n = static_cast<int>(b.multipliers.size());
    struct Case {
        float seed;
        int sent, reported;
        bool sleeps;
    };
    for (Case c :
         {Case{0.f, STATUS_QUIET, STATUS_ONE_CHANGE, true}, Case{0.4f, STATUS_QUIET, STATUS_QUIET, true},
          Case{0.4f, STATUS_ONE_CHANGE, STATUS_ONE_CHANGE, true},
          Case{0.4f, STATUS_STREAMING, STATUS_STREAMING, false}}) {
        SCOPED_TRACE(testing::Message() << c.seed << " " << c.sent);
        auto host = Start(b.path, 44100.f, 128);
        host->fillInput(host->pinNamed("seed"), c.seed);
        host->setInputStatus(host->pinNamed("seed"), c.sent);
        auto out = RunSignals(*host, {}, Outputs(n), 512);
        for (int k = 1; k <= n; ++k) {
            EXPECT_EQ(host->outputStatus(k), c.reported);
        }
        EXPECT_EQ(host->sleeping(), c.sleeps);
        const auto want = Expected(b.multipliers, c.seed);
        if (c.seed != b.initial_seed) {
            EXPECT_NEAR(out[0][100], want[0], 2e-3);
        }
    }
    EXPECT_TRUE(standin::takeCheckFailures().empty());
}

INSTANTIATE_TEST_SUITE_P(Builds, Grist, ::testing::ValuesIn(Builds()),
                         [](const auto& info) { return std::string(info.param.name); });

// grist12 is grist16 with its last four outputs cut: the twelve shared
// outputs agree bit for bit.
TEST(GristBuilds, Grist12MatchesGrist16) {
    Signal s = [](long i) { return static_cast<float>(std::sin(0.01 * i) * 3.0); };
    auto a = RunSignals(*StartStreaming(standin::builtLibrary("grist16"), 64), {{"seed", s}}, Outputs(16), 512);
    auto b = RunSignals(*StartStreaming(standin::builtLibrary("grist12"), 64), {{"seed", s}}, Outputs(12), 512);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(a[k], b[k]) << k;
    }
}

}  // namespace

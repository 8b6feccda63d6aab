// Plim-wavemodifier loaded through the stand-in opcode host: its pins, its
// fold against the shaping formula written out here, its statuses and sleep.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/core/built_libraries.h"
#include "host/opcode/module_host.h"

using standin::ClassicLibrary;
using standin::HostCall;
using standin::ModuleHost;
using standin::ModuleOptions;

namespace {

// The inputs' labels, in the order the shaping formula reads them.
const char* const kInputs[] = {"Input",     "hithresh",  "lothresh", "hifold",  "lofold",
                               "hithresh2", "lothresh2", "hifold2",  "lofold2", "level"};

// Loads a fresh library on each call. Unlike classic_test::Load, it catches nothing, so an
// exception from load propagates into the test.
std::shared_ptr<ClassicLibrary> plim() {
    return ClassicLibrary::load(standin::builtLibrary("Plim-wavemodifier"));  // a failure to load fails the test
}

// Only the block size is chosen; the rate keeps ModuleOptions' default. A failed start is an
// expectation failure, so the test does not stop there.
std::unique_ptr<ModuleHost> startedPlim(int block = 64) {
    ModuleOptions options;
    options.blockSize = block;
    auto host = std::make_unique<ModuleHost>(plim(), options);
    EXPECT_TRUE(host->start());
    return host;
}

// One reflection about a threshold pair, written from the definition: the
// excess beyond a threshold comes back scaled by the fold factor.
double reflect(double x, double hi, double lo, double hi_fold, double lo_fold) {
    // Worked example: reflect(1.5, 1, -1, 0.5, 0.5) = 1 - 0.5 * 0.5 = 0.75. With a fold factor of
    // 0, any value past hi comes back as hi exactly, so the stage clamps.
    if (x > hi) return hi - hi_fold * (x - hi);
    // Worked example: reflect(-1.2, 1, -1, 0.5, 0.5) = -1 - 0.5 * (-0.2) = -0.9. The comparisons
    // are strict, so a value equal to a threshold is returned unchanged. A NaN fails both
    // comparisons and is returned as is.
    if (x < lo) return lo - lo_fold * (x - lo);
    return x;
}

// Counts HOST_MAY_SLEEP calls in the host's call log, adding each comparison as 0 or 1. The log
// covers everything since start or the last clearCalls.
int maySleepCount(const ModuleHost& host) {
    int n = 0;
    for (const HostCall& c : host.calls()) n += c.opcode == HOST_MAY_SLEEP;
    return n;
}

}  // namespace

// Every pin is a DT_FSAMPLE. The value column is the default text divided by 10, for example "-10"
// gives -1.0 and "5" gives 0.5.
TEST(Plim, DescribesItsPinsAndStartsAtTheirDefaults) {
    auto host = startedPlim();
    struct Row {
        const char* label;
        int direction;
        bool has_default;
        const char* default_text;
        const char* range;
        float value;  // default in host units
    };
    const Row rows[] = {
        {"Input", DR_INPUT, true, "0", nullptr, 0.0f},
        {"hithresh", DR_INPUT, true, "10", nullptr, 1.0f},
        {"lothresh", DR_INPUT, true, "-10", "0,-10,0,-10", -1.0f},
        {"hifold", DR_INPUT, true, "5", nullptr, 0.5f},
        {"lofold", DR_INPUT, true, "5", nullptr, 0.5f},
        {"hithresh2", DR_INPUT, true, "5", nullptr, 0.5f},
        {"lothresh2", DR_INPUT, true, "-5", "0,-10,0,-10", -0.5f},
        {"hifold2", DR_INPUT, true, "0", "10,-10,10,-10", 0.0f},
        {"lofold2", DR_INPUT, true, "0", "10,-10,10,-10", 0.0f},
        {"level", DR_INPUT, true, "10", "15,0,15,0", 1.0f},
        {"Output", DR_OUT, false, "", nullptr, 0.0f},
    };
    // The loop below indexes rows with i, so the pin count must match the table's 11 rows.
    ASSERT_EQ(host->pinCount(), 11);
    for (int i = 0; i < 11; ++i) {
        const auto& d = host->pin(i);
        EXPECT_EQ(d.name, rows[i].label) << i;
        EXPECT_EQ(d.direction, rows[i].direction) << i;
        EXPECT_EQ(d.datatype, DT_FSAMPLE) << i;
        EXPECT_NE(d.storage, nullptr) << i;
        EXPECT_EQ(d.flags, 0) << i;
        EXPECT_EQ(d.hasDefault, rows[i].has_default) << i;
        // For "Output", which has no default, the default text must be empty.
        EXPECT_EQ(d.defaultValue, rows[i].default_text) << i;
        EXPECT_EQ(d.hasListText, rows[i].range != nullptr) << i;
        if (rows[i].range) {
            EXPECT_EQ(d.listText, rows[i].range) << i;
        }
        // Right after start, the first sample of each buffer must already hold the pin's default
        // in host units.
        EXPECT_FLOAT_EQ(host->buffer(i)[0], rows[i].value) << i;
    }
    ClassicLibrary::Identity id;
    // Reads the identity through a separate load of the library, not through the started host.
    ASSERT_TRUE(plim()->identity(&id));
    EXPECT_EQ(id.displayName, "Plim-wavemodifier");
    EXPECT_EQ(id.moduleId, "Plim-wavemodifier");
    EXPECT_EQ(id.frameworkVersion, 2230);
}

TEST(Plim, DefaultsFoldARampInTwoStages) {
    auto host = startedPlim(64);
    // Only Input is marked streaming, so every other input stays at its default and is not
    // expected to change.
    host->setInputStatus(host->pinNamed("Input"), STATUS_STREAMING);
    const int n = 401;
    std::vector<float> ramp(n);
    // A ramp from -2 to 2 in steps of 0.01 over 401 samples. With a block of 64 it spans seven
    // blocks, the last one partial.
    for (int i = 0; i < n; ++i) ramp[i] = -2.0f + 4.0f * static_cast<float>(i) / (n - 1);
    const auto out = host->run({{host->pinNamed("Input"), ramp}}, {host->pinNamed("Output")}, n)[0];
    for (int i = 0; i < n; ++i) {
        const double x = ramp[i];
        // The defaults in host units: the first stage folds at plus or minus 1 with factor 0.5.
        // The second stage has thresholds of plus or minus 0.5 and fold 0, so it clamps. The level
        // of 1.0 leaves the result unscaled.
        const double want = reflect(reflect(x, 1.0, -1.0, 0.5, 0.5), 0.5, -0.5, 0.0, 0.0);
        EXPECT_NEAR(out[i], want, 1e-6) << "x=" << x;
    }
    // The two worked points: 1.5 -> 0.75 -> 0.5 and -1.2 -> -0.9 -> -0.5.
    const auto points =
        host->run({{host->pinNamed("Input"), {1.5f, -1.2f, 0.25f}}}, {host->pinNamed("Output")}, 3)[0];
    // 1.5 goes to 0.75 in the first stage and is clamped to 0.5 in the second. 0.25 lies inside
    // both threshold pairs and passes through.
    EXPECT_FLOAT_EQ(points[0], 0.5f);
    EXPECT_FLOAT_EQ(points[1], -0.5f);
    EXPECT_FLOAT_EQ(points[2], 0.25f);
}

TEST(Plim, EveryParameterIsReadPerSample) {
    auto host = startedPlim(37);  // a block size that does not divide the signal
    // Marks all ten parameters as streaming so the module reads each one at every sample.
    for (const char* label : kInputs) host->setInputStatus(host->pinNamed(label), STATUS_STREAMING);
    // A fixed seed makes the random inputs the same on every run.
    std::mt19937 rng(20261216);
    // Low thresholds are drawn and then negated, so lo <= 0 <= hi. Fold factors may be negative,
    // which reflects the excess without inverting it.
    std::uniform_real_distribution<float> wide(-2.0f, 2.0f), thresh(0.0f, 1.0f), fold(-1.5f, 1.5f),
        level(0.0f, 1.5f);
    const int n = 500;
    std::map<std::string, std::vector<float>> in;
    for (const char* label : kInputs) in[label].resize(n);
    for (int i = 0; i < n; ++i) {
        in["Input"][i] = wide(rng);
        in["hithresh"][i] = thresh(rng);
        in["lothresh"][i] = -thresh(rng);
        in["hifold"][i] = fold(rng);
        in["lofold"][i] = fold(rng);
        in["hithresh2"][i] = thresh(rng);
        in["lothresh2"][i] = -thresh(rng);
        in["hifold2"][i] = fold(rng);
        in["lofold2"][i] = fold(rng);
        in["level"][i] = level(rng);
    }
    in["Input"][7] = std::nanf("");  // passes both stages unchanged
    std::vector<std::pair<int, std::vector<float>>> feeds;
    for (const char* label : kInputs) feeds.push_back({host->pinNamed(label), in[label]});
    const auto out = host->run(feeds, {host->pinNamed("Output")}, n)[0];
    for (int i = 0; i < n; ++i) {
        const auto at = [&](const char* label) { return in[label][size_t(i)]; };
        // The reference applies the same two-stage formula, then scales by level, all from the
        // same sample index of each input.
        double x = reflect(at("Input"), at("hithresh"), at("lothresh"), at("hifold"), at("lofold"));
        x = reflect(x, at("hithresh2"), at("lothresh2"), at("hifold2"), at("lofold2"));
        const double want = at("level") * x;
        if (i == 7) {
            EXPECT_TRUE(std::isnan(out[i]));
            continue;
        }
        // The tolerance grows with the expected magnitude. For example, want = 3 allows 4e-5.
        EXPECT_NEAR(out[i], want, 1e-5 * (1.0 + std::fabs(want))) << "sample " << i;
    }
}

TEST(Plim, OutputStatusFollowsTheInputs) {
    struct Case {
        const char* what;
        int input_status;
        float input_value;
        const char* other_pin;  // null: none
        int other_status;
        int want;
    };
    // The expected results: a quiet input reports quiet when it is non-zero and one change when it
    // is zero. Streaming on any listed parameter makes the output stream. A one-time change of a
    // fold leaves the output quiet.
    const Case cases[] = {
        {"quiet nonzero input", STATUS_QUIET, 0.3f, nullptr, 0, STATUS_QUIET},
        {"quiet zero input", STATUS_QUIET, 0.0f, nullptr, 0, STATUS_ONE_CHANGE},
        {"one change", STATUS_ONE_CHANGE, 0.3f, nullptr, 0, STATUS_ONE_CHANGE},
        {"streaming input", STATUS_STREAMING, 0.0f, nullptr, 0, STATUS_STREAMING},
        {"streaming threshold", STATUS_QUIET, 0.3f, "hithresh", STATUS_STREAMING, STATUS_STREAMING},
        {"streaming level", STATUS_QUIET, 0.0f, "level", STATUS_STREAMING, STATUS_STREAMING},
        {"changed fold", STATUS_QUIET, 0.3f, "hifold", STATUS_ONE_CHANGE, STATUS_QUIET},
    };
    for (const Case& c : cases) {
        ModuleOptions options;
        options.blockSize = 16;
        // Without initial statuses, only the statuses set in each case reach the module.
        options.sendInitialStatuses = false;
        ModuleHost host(plim(), options);
        ASSERT_TRUE(host.start());
        host.fillInput(host.pinNamed("Input"), c.input_value);
        if (c.other_pin) host.setInputStatus(host.pinNamed(c.other_pin), c.other_status);
        host.setInputStatus(host.pinNamed("Input"), c.input_status);
        std::vector<std::array<std::int64_t, 3>> sent;
        // Records each output status the module sends, with its pin and sample clock. The last
        // entry is checked below.
        host.setStatusListener([&](int pin, int status, std::int64_t clock) { sent.push_back({pin, status, clock}); });
        host.runBlock(16);  // lands on the clock of 16
        // The status is sent again at offset 5 of the next block, so its clock is 16 + 5 = 21.
        host.setInputStatus(host.pinNamed("Input"), c.input_status, 5);
        host.runBlock(16);
        EXPECT_EQ(host.outputStatus(host.pinNamed("Output")), c.want) << c.what;
        // The status holds from the event's clock, at 21.
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), (std::array<std::int64_t, 3>{host.pinNamed("Output"), c.want, 21})) << c.what;
    }
}

TEST(Plim, StaticInputsSleepAfterOneBlockAndStreamingWakes) {
    auto host = startedPlim(32);
    host->fillInput(host->pinNamed("Input"), 1.5f);
    // A 20-sample call is shorter than the 32-sample block and does not finish the countdown.
    host->runBlock(20);  // the initial statuses: one change everywhere
    EXPECT_FALSE(host->sleeping());
    EXPECT_EQ(maySleepCount(*host), 0);
    // The extra 12 samples complete 32 in total, a full block. The module asks to sleep exactly
    // once.
    host->runBlock(12);  // the countdown of one block is spent
    EXPECT_TRUE(host->sleeping());
    EXPECT_EQ(maySleepCount(*host), 1);
    // Saves the number of process calls, to show that the next block does not call the module.
    const int calls = host->processCalls();
    host->fillInput(host->pinNamed("Input"), -1.2f);  // changed without a status: the host does not run the module
    host->runBlock(32);
    EXPECT_EQ(host->processCalls(), calls);
    // The output still holds the last computed value: 1.5 goes to 0.75 and then to 0.5.
    EXPECT_FLOAT_EQ(host->buffer(host->pinNamed("Output"))[31], 0.5f);

    // The streaming status arrives at offset 8, so samples 0 to 7 of this block keep the old
    // output.
    host->setInputStatus(host->pinNamed("Input"), STATUS_STREAMING, 8);
    host->runBlock(32);
    EXPECT_FALSE(host->sleeping());
    EXPECT_FLOAT_EQ(host->buffer(host->pinNamed("Output"))[7], 0.5f);
    // From offset 8 the new input applies: -1.2 goes to -0.9 and is clamped to -0.5.
    EXPECT_FLOAT_EQ(host->buffer(host->pinNamed("Output"))[8], -0.5f);
    host->runBlock(32);
    host->runBlock(32);
    EXPECT_FALSE(host->sleeping());
    // While Input streams, the module sends no further sleep request, so the count stays at 1.
    EXPECT_EQ(maySleepCount(*host), 1);

    // Back to a static input: it asks again, and again on every call after.
    host->setInputStatus(host->pinNamed("Input"), STATUS_QUIET);
    // Two blocks: the first spends the countdown, the second finds the module asleep with one new
    // request.
    host->runBlock(32);
    host->runBlock(32);
    EXPECT_TRUE(host->sleeping());
    EXPECT_EQ(maySleepCount(*host), 2);
}

TEST(Plim, AStreamingThresholdKeepsItAwake) {
    auto host = startedPlim(32);
    host->fillInput(host->pinNamed("Input"), 0.7f);
    // The threshold's streaming status arrives at offset 1 of the first block.
    host->setInputStatus(host->pinNamed("hithresh"), STATUS_STREAMING, 1);
    std::vector<float> threshold(32 * 6);
    // The threshold rises from 0.2 to 0.391 over 192 samples (six blocks of 32).
    for (std::size_t i = 0; i < threshold.size(); ++i) threshold[i] = 0.2f + 0.001f * static_cast<float>(i);
    const auto out = host->run({{host->pinNamed("Input"), std::vector<float>(threshold.size(), 0.7f)},
                                {host->pinNamed("hithresh"), threshold}},
                               {host->pinNamed("Output")}, threshold.size())[0];
    EXPECT_FALSE(host->sleeping());
    EXPECT_EQ(maySleepCount(*host), 0);
    const std::size_t last = threshold.size() - 1;
    // At the last sample, 0.7 - 0.391 = 0.309 of excess is folded by 0.5, giving 0.2365. That lies
    // within plus or minus 0.5, so the second stage passes it unchanged.
    const double x = reflect(0.7, threshold[last], -1.0, 0.5, 0.5);
    EXPECT_NEAR(out[last], reflect(x, 0.5, -0.5, 0.0, 0.0), 1e-6);
}

TEST(Plim, ChoosingTheInstalledProcessTellsTheHostNothing) {
    auto host = startedPlim(16);
    host->setInputStatus(host->pinNamed("Input"), STATUS_STREAMING);
    host->runBlock(16);
    // Clears the log, so only calls made while the second set of statuses is handled are examined.
    host->clearCalls();
    host->setInputStatus(host->pinNamed("Input"), STATUS_STREAMING);
    host->setInputStatus(host->pinNamed("hithresh"), STATUS_STREAMING);
    host->runBlock(16);
    // Re-sending statuses, including a new streaming parameter, must not make the module report
    // HOST_PROCESS_CHANGED.
    for (const HostCall& c : host->calls()) EXPECT_NE(c.opcode, HOST_PROCESS_CHANGED);
}

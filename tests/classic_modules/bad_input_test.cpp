// Every library against hostile input: NaN, infinite and huge values on
// every input at once, awkward sample rates and a block size of 1. Nothing
// may crash, hang or trip the sanitizers, no host-contract check may fail,
// and once the inputs are sane again the outputs are finite. The table holds
// one row per library the build makes (library_table.h).
#include <cmath>

#include "host/core/built_libraries.h"
#include "tests/classic_modules/library_table.h"
#include "tests/classic_modules/module_fixture.h"

namespace {

using namespace classic_test;

struct Library {
    const char* name;
    long recover;  // samples of sane input after which the outputs must be finite
};

struct Case {
    Library lib;
    float rate;
    int block;
    float value;
};

const std::vector<Library>& Libraries() {
    static const std::vector<Library> libs = {
        {"TeskQuadOscillator", 1024},
        // The ring holds whatever was recorded until it is overwritten.
        {"Zorp_Granulator", 3 * 192000},
        // No state: every output sample is shaped from the inputs at that sample.
        {"Plim-wavemodifier", 1},
        {"zelk7", 64},
        {"hallow5", 1024},
        {"grist16", 64},
        {"grist12", 64},
        {"grist8", 64},
    };
    return libs;
}

TEST(ClassicModulesBadInputTable, HasOneRowPerBuiltLibrary) {
    std::vector<std::string> rows;
    for (const Library& lib : Libraries()) rows.push_back(lib.name);
    ExpectOneRowPerBuiltLibrary("bad_input_test.cpp", rows);
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Library& lib : Libraries()) {
        for (float value : {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 3e9f})
            cases.push_back({lib, 44100.f, 256, value});
        cases.push_back({lib, 8000.f, 1, NAN});
        cases.push_back({lib, 192000.f, 1, 1e30f});
        cases.push_back({lib, 8000.f, 64, -1e30f});
        cases.push_back({lib, 192000.f, 4096, INFINITY});
    }
    return cases;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.lib.name << " at " << c.rate << " Hz, block " << c.block << ", " << c.value;
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const Case& c = info.param;
    std::string v = std::isnan(c.value) ? "nan"
                                        : (std::isinf(c.value) ? (c.value > 0 ? "inf" : "minus_inf")
                                                               : (c.value > 0 ? "huge" : "minus_huge"));
    if (c.value == 3e9f) v = "beyond_int";
    return TestNameOf(c.lib.name) + "_" + std::to_string(static_cast<int>(c.rate)) + "_" +
           std::to_string(c.block) + "_" + v;
}

class ClassicModulesBadInput : public ::testing::TestWithParam<Case> {};

TEST_P(ClassicModulesBadInput, SurvivesAndRecovers) {
    const Case c = GetParam();
    auto lib = Load(standin::builtLibrary(c.lib.name));
    ASSERT_TRUE(lib);
    ModuleOptions options;
    options.sampleRate = c.rate;
    options.blockSize = c.block;
    ModuleHost host(lib, options);
    ASSERT_TRUE(host.start());

    std::vector<int> audio_in, audio_out, other_in;
    for (int p = 0; p < host.pinCount(); ++p) {
        const auto& d = host.pin(p);
        if (d.datatype == DT_FSAMPLE)
            (d.direction == DR_OUT ? audio_out : audio_in).push_back(p);
        else
            other_in.push_back(p);
    }
    // Hostile values: every audio input, and out-of-list choices and a
    // hostile "Max Buffer (ms)".
    std::vector<std::pair<int, Signal>> hostile, sane;
    for (int p : audio_in) {
        hostile.emplace_back(p, Constant(c.value));
        const float normal = static_cast<float>(standin::defaultValue(host.pin(p)));
        sane.emplace_back(p, Constant(normal == 0.f ? 0.1f : normal));  // non-zero so gates open
    }
    for (int p : other_in) {
        if (host.pin(p).datatype == DT_REAL32)
            host.setValue(p, c.value);
        else
            host.setValue(p, std::isnan(c.value) ? -1 : (c.value > 0 ? 32767 : -32768));
    }
    for (int p : audio_in) host.setInputStatus(p, STATUS_STREAMING);
    for (int p : other_in) host.setInputStatus(p, STATUS_ONE_CHANGE);
    const long hostile_frames = std::max<long>(c.block * 3, 600);
    RunSignals(host, hostile, audio_out, hostile_frames);

    // Back to sane values (defaults for the settings) and run on.
    for (int p : other_in) host.setValue(p, standin::defaultValue(host.pin(p)));
    for (int p : other_in) host.setInputStatus(p, STATUS_ONE_CHANGE);
    for (int p : audio_in) host.setInputStatus(p, STATUS_STREAMING);
    auto out = RunSignals(host, sane, audio_out, c.lib.recover + 2 * c.block);
    for (std::size_t o = 0; o < out.size(); ++o) {
        std::vector<float> tail(out[o].end() - 2 * c.block, out[o].end());
        EXPECT_TRUE(AllFinite(tail)) << "output pin " << audio_out[o];
    }
    for (const auto& f : standin::takeCheckFailures()) {
        ADD_FAILURE() << f.expression << " at " << f.file << ":" << f.line;
    }
}

INSTANTIATE_TEST_SUITE_P(All, ClassicModulesBadInput, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace

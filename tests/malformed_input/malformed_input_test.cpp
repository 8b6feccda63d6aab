// One malformed-input table run over every DSP module the spectral pack
// registers. The modules and their pins are asked of the built library (its
// Linux-only listing), so a module added later is covered without anyone
// adding it here. What each module may do with bad input is the same rule for
// all of them:
//   - no crash and no write outside a buffer (the guard zones here, the
//     sanitizer build for the rest);
//   - a blob it sends is either a blob it was given, forwarded unchanged (the
//     routers), or a frame of a valid size whose 0..7 bytes after the last
//     whole bin are zero;
//   - an invalid frame changes nothing: the next valid frame comes out as it
//     would have without it;
//   - a frame module answers a valid frame after any amount of bad input.
// Module-specific reactions to bad values (a kept level, a recovering gain)
// are tested beside each module's other behaviour.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <ostream>
#include <set>
#include <string>

#include "host/factory/registered_modules.h"
#include "plugin_framework/wire/result_codes.h"
#include "tests/common/frame_rig.h"
#include "tests/common/temp_folder.h"

using namespace frame_rig;
using standin::DspInstance;
using standin::HostRecord;
using standin::RegisteredModule;
using standin::RegisteredPin;

namespace {

// Sizes around every boundary of the frame-size rule, and far beyond it.
const int32_t kSizes[] = {0,    1,    8,     1024,  1031,  1032,  1033,  1039,  1040,
                          2056, 4104, 4111, 65536, 65544, 65551, 65552, 65560, 70000};
const int32_t kBadInts[] = {-1, 3, 4, 7, 127, 128, 1000, 1 << 30, std::numeric_limits<int32_t>::min(),
                            std::numeric_limits<int32_t>::max()};
const float kBadFloats[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f, 1.0e-45f, -1.0f, 0.0f};

// Malformed curve and other texts.
std::vector<std::string> badTexts() {
    std::vector<std::string> texts = {
        "", " ", "(", ")", "((((", "))))", ",,,,", "(-5,0)(5,0) ", "(-5,0)", "(-4,0)(5,0)", "(-5,0)(4.9,0)",
        "(-5,0)(0,1)(0,2)(5,0)", "(-5,0)(5,0)(5,0)", "(nan,0)(5,0)", "(-5,nan)(5,nan)", "(-5,inf)(inf,0)",
        "(-5,1e999999)(5,-1e999999)", "(-5,0x1p999)(5,0)", "(-5,0)(5,0)(5", "hello world",
        "(-5,0)(-5,0)(-5,0)(5,0)(5,0)(5,0)", "(-5,5)(4.99999999,5)(5,-5)",
    };
    // 100 points crowded into the top bins, then a long garbage tail.
    std::string crowd = "(-5,5)";
    char buffer[64];
    for (int i = 1; i < 100; ++i) {
        std::snprintf(buffer, sizeof buffer, "(%.9g,%d)", 5.0 - (99 - i) * 1e-6, (i % 3) * 5 - 5);
        crowd += buffer;
    }
    texts.push_back(crowd);
    texts.push_back(crowd + std::string(5000, '('));
    texts.push_back(std::string(20000, '9'));
    return texts;
}

std::u16string text16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Bytes of random floats with non-finite and extreme values mixed in.
std::vector<uint8_t> garbage(std::mt19937& rng, int32_t size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const int p = pick(rng);
        const float f = p < 6 ? value(rng) : kBadFloats[static_cast<size_t>(p - 6)];
        std::memcpy(&bytes[i], &f, 4);
    }
    for (size_t i = bytes.size() / 4 * 4; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(rng());
    return bytes;
}

// The DSP modules of the pack, as its listing gives them.
const std::vector<RegisteredModule>& dspModules() {
    static const std::vector<RegisteredModule> modules = [] {
        std::vector<RegisteredModule> dsp;
        for (RegisteredModule& m : standin::listRegisteredModules(pack()))
            if (m.subtype == gmpi::REG_DSP) dsp.push_back(std::move(m));
        return dsp;
    }();
    return modules;
}

std::vector<int32_t> pinsOf(const RegisteredModule& m, int32_t direction, int32_t datatype = -1) {
    std::vector<int32_t> out;
    for (const RegisteredPin& p : m.pins)
        if (p.direction == direction && (datatype < 0 || p.datatype == datatype)) out.push_back(p.index);
    return out;
}

// A blob a module sent: a forward of something it was given, or a valid
// frame with zero trailing bytes.
class BlobRule {
public:
    void given(const std::vector<uint8_t>& bytes) { given_.insert(bytes); }
    void check(const HostRecord& r) const {
        if (r.bytes.empty() || given_.count(r.bytes)) return;
        ASSERT_TRUE(isValidFrameSizeForTests(static_cast<int64_t>(r.bytes.size())))
            << "pin " << r.pinIndex << " sent " << r.bytes.size() << " bytes";
        for (size_t i = r.bytes.size() / 8 * 8; i < r.bytes.size(); ++i)
            ASSERT_EQ(r.bytes[i], 0) << "pin " << r.pinIndex << " trailing byte " << i;
    }

private:
    std::set<std::vector<uint8_t>> given_;
};

std::vector<HostRecord> blobOutputs(const RegisteredModule& m, const std::vector<HostRecord>& sent) {
    const std::vector<int32_t> outs = pinsOf(m, gmpi::DR_OUT, gmpi::DT_RAWDATA);
    std::vector<HostRecord> blobs;
    for (const HostRecord& r : sent)
        if (std::find(outs.begin(), outs.end(), r.pinIndex) != outs.end()) blobs.push_back(r);
    return blobs;
}

// Modules that forward frames no more often than a chosen rate (the
// analysers' refresh limit) get their unlimited setting before a check that
// expects every valid frame answered: (pin, value) by module id.
void forwardEveryFrame(DspInstance& dsp, const RegisteredModule& m) {
    static const std::map<std::string, std::pair<const char*, int32_t>> limited = {
        {"PhAnalyzer", {"Refresh Rate", 4}}, {"SpAnalyzer", {"Refresh Rate", 4}}};
    const auto found = limited.find(m.id);
    if (found != limited.end()) dsp.setInt(found->second.first, found->second.second);
}

// A module that answers the frames it is given. Frame2Strm also takes frames
// in and sends frames out, but on its own hop grid and only while it runs, not
// in answer; its frame input is checked beside its other tests.
bool isFrameModule(const RegisteredModule& m) {
    if (m.id == "Frame2Strm") return false;
    return !pinsOf(m, gmpi::DR_INPUT, gmpi::DT_RAWDATA).empty() && !pinsOf(m, gmpi::DR_OUT, gmpi::DT_RAWDATA).empty();
}

std::vector<RegisteredModule> frameModules() {
    std::vector<RegisteredModule> out;
    for (const RegisteredModule& m : dspModules())
        if (isFrameModule(m)) out.push_back(m);
    return out;
}

}  // namespace

namespace standin {
void PrintTo(const RegisteredModule& m, std::ostream* os) { *os << m.id; }
}  // namespace standin

namespace {

// A module test with a folder of its own for the files a module writes when
// bad values arm it (Dbg's dumps, QSM_DUMP_DIR), never the shared temporary
// folder.
class ModuleWithDumpFolder : public ::testing::TestWithParam<RegisteredModule> {
protected:
    void SetUp() override { setenv("QSM_DUMP_DIR", dumpFolder.c_str(), 1); }
    void TearDown() override { unsetenv("QSM_DUMP_DIR"); }
    const temp_folder::TempFolder folder{"qsm_malformed"};
    const std::string& dumpFolder = folder.path();
};

// Every DSP module.
class MalformedInput : public ModuleWithDumpFolder {};
// The modules with a frame input and a frame output.
class MalformedFrames : public ModuleWithDumpFolder {};

TEST(MalformedInputTable, CoversTheFrameModulesTheLibraryRegisters) {
    // Independent of the listing's details: the pack has frame modules, the
    // analysis end and the resynthesis end among its DSP classes.
    std::set<std::string> ids;
    for (const RegisteredModule& m : dspModules()) ids.insert(m.id);
    EXPECT_TRUE(ids.count("Audio2FFT") && ids.count("FFT2Audio") && ids.count("Amp") && ids.count("Mixer"));
    EXPECT_GE(frameModules().size(), 10u);
}

// Random bad values on every input pin, at random times in blocks of random
// length; every malformed text once on every text pin.
TEST_P(MalformedInput, SurvivesBadValuesOnEveryPin) {
    const RegisteredModule& module = GetParam();
    const uint32_t seed = 0xF2A3u + static_cast<uint32_t>(module.id.size() * 977u + module.pins.size());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    DspInstance m(pack(), module.id);

    std::vector<RegisteredPin> inputs;
    for (const RegisteredPin& p : module.pins)
        if (p.direction == gmpi::DR_INPUT) inputs.push_back(p);
    const std::vector<int32_t> blobs = pinsOf(module, gmpi::DR_INPUT, gmpi::DT_RAWDATA);
    const std::vector<int32_t> texts = pinsOf(module, gmpi::DR_INPUT, gmpi::DT_STRING);
    const std::vector<int32_t> audio = pinsOf(module, gmpi::DR_INPUT, gmpi::DT_FSAMPLE);
    for (int32_t pin : audio) m.setStreaming(pin, true);
    const std::vector<std::string> textCases = badTexts();
    BlobRule rule;

    const size_t rounds = std::max<size_t>(150, textCases.size());
    for (size_t round = 0; round < rounds; ++round) {
        const int32_t block = std::uniform_int_distribution<int32_t>(1, 700)(rng);
        if (round < textCases.size())
            for (int32_t pin : texts) m.setText(pin, text16(textCases[round]));
        const int events = inputs.empty() ? 0 : std::uniform_int_distribution<int>(0, 4)(rng);
        for (int e = 0; e < events; ++e) {
            const RegisteredPin& pin = inputs[std::uniform_int_distribution<size_t>(0, inputs.size() - 1)(rng)];
            const int32_t at = std::uniform_int_distribution<int32_t>(0, block - 1)(rng);
            switch (pin.datatype) {
                case gmpi::DT_RAWDATA: {
                    const int32_t size = kSizes[rng() % std::size(kSizes)];
                    // Often every blob input at once, with the same size.
                    const bool all = rng() % 2 != 0;
                    for (int32_t b : blobs) {
                        if (!all && b != pin.index) continue;
                        const auto bytes = garbage(rng, size);
                        rule.given(bytes);
                        m.setValue(b, bytes, at);
                    }
                    break;
                }
                case gmpi::DT_CHOICE:
                case gmpi::DT_WORD32:
                    // Mostly out of range; sometimes a small valid value, so
                    // that the module gets going.
                    m.setInt(pin.index, rng() % 3 ? kBadInts[rng() % std::size(kBadInts)] : static_cast<int32_t>(rng() % 3), at);
                    break;
                case gmpi::DT_REAL32: m.setFloat(pin.index, kBadFloats[rng() % std::size(kBadFloats)], at); break;
                case gmpi::DT_BYTE: m.setBool(pin.index, rng() % 2 != 0, at); break;
                case gmpi::DT_STRING: m.setText(pin.index, text16(textCases[rng() % textCases.size()]), at); break;
                case gmpi::DT_FSAMPLE: {
                    float* samples = m.audio(pin.index);
                    for (int32_t i = 0; i < block; ++i) samples[i] = kBadFloats[rng() % std::size(kBadFloats)];
                    break;
                }
                default: break;
            }
        }
        m.run(block);
    }

    EXPECT_EQ(m.guardViolations(), 0);
    for (const HostRecord& r : blobOutputs(module, m.records(HostRecord::Output))) {
        rule.check(r);
        if (::testing::Test::HasFatalFailure()) return;
    }

    if (!isFrameModule(module)) return;
    // Still answering a valid frame on every blob input with a frame of its size.
    for (int32_t pin : audio) std::fill(m.audio(pin), m.audio(pin) + 64, 0.5f);
    const auto good = frameBytes(randomBins(1024, 99));
    forwardEveryFrame(m, module);
    for (int32_t b : blobs) m.setValue(b, good);
    const auto sent = blobOutputs(module, runBlock(m));
    ASSERT_FALSE(sent.empty());
    for (const HostRecord& r : sent) EXPECT_EQ(r.bytes.size(), good.size()) << "pin " << r.pinIndex;
}

// Every size around the rule's boundaries, smallest to largest and back (a
// smaller frame after larger ones), with random bytes: invalid sizes are
// ignored or forwarded unchanged; a valid frame's output has the input's
// size and zero trailing bytes; an exact-size frame is always answered.
TEST_P(MalformedFrames, OnlyValidFrameSizesAreProcessed) {
    const RegisteredModule& module = GetParam();
    const int32_t in = pinsOf(module, gmpi::DR_INPUT, gmpi::DT_RAWDATA).front();
    DspInstance dsp(pack(), module.id);
    forwardEveryFrame(dsp, module);
    settle(dsp);
    std::vector<int32_t> sizes(std::begin(kSizes), std::end(kSizes));
    sizes.insert(sizes.end(), std::rbegin(kSizes), std::rend(kSizes));
    uint32_t seed = 1;
    for (int32_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        const auto bytes = randomBytes(static_cast<size_t>(size), seed++);  // NaNs and infinities included
        const auto sent = blobOutputs(module, sendFrame(dsp, in, bytes, 3));
        const bool valid = isValidFrameSizeForTests(size);
        for (const HostRecord& r : sent) {
            if (r.bytes == bytes) continue;  // forwarded
            ASSERT_TRUE(valid) << "pin " << r.pinIndex << " answered an invalid size";
            ASSERT_EQ(r.bytes.size(), bytes.size());
            for (size_t i = static_cast<size_t>(size) / 8 * 8; i < r.bytes.size(); ++i)
                ASSERT_EQ(r.bytes[i], 0) << "trailing byte " << i;
        }
        if (valid && size % 8 == 0) {
            EXPECT_FALSE(sent.empty());
        }
    }
    EXPECT_EQ(dsp.guardViolations(), 0);
}

// Two twins see the same valid frames; one also sees invalid ones in
// between, each in a block of its own, while the other runs the same blocks
// without them (so that both count the same samples between frames, which
// the modules that follow the overlap of a stream measure). Their outputs for
// the valid frames are byte for byte the same.
TEST_P(MalformedFrames, InvalidFramesLeaveTheStateAsItWas) {
    const RegisteredModule& module = GetParam();
    const int32_t in = pinsOf(module, gmpi::DR_INPUT, gmpi::DT_RAWDATA).front();
    DspInstance clean(pack(), module.id), tested(pack(), module.id);
    for (DspInstance* d : {&clean, &tested}) {
        for (int32_t pin : pinsOf(module, gmpi::DR_INPUT, gmpi::DT_FSAMPLE)) std::fill(d->audio(pin), d->audio(pin) + 64, 0.75f);
        forwardEveryFrame(*d, module);
        settle(*d);
    }
    uint32_t seed = 50;
    for (int f = 0; f < 5; ++f) {
        const auto frame = frameBytes(randomBins(f < 3 ? 512 : 1024, 900 + static_cast<uint32_t>(f)));
        for (int32_t size : {0, 1031, 1040, 65552, 70000, 4096 * 8}) {
            const auto bytes = randomBytes(static_cast<size_t>(size), seed++);
            for (const HostRecord& r : blobOutputs(module, sendFrame(tested, in, bytes)))
                EXPECT_EQ(r.bytes, bytes) << "pin " << r.pinIndex << " answered an invalid size " << size;
            runBlock(clean);
        }
        const auto want = blobOutputs(module, sendFrame(clean, in, frame));
        const auto got = blobOutputs(module, sendFrame(tested, in, frame));
        ASSERT_FALSE(want.empty());
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].pinIndex, want[i].pinIndex);
            EXPECT_EQ(got[i].bytes, want[i].bytes) << "frame " << f;
        }
    }
}

std::string moduleName(const ::testing::TestParamInfo<RegisteredModule>& info) { return info.param.id; }

INSTANTIATE_TEST_SUITE_P(EveryRegisteredModule, MalformedInput, ::testing::ValuesIn(dspModules()), moduleName);
INSTANTIATE_TEST_SUITE_P(EveryRegisteredFrameModule, MalformedFrames, ::testing::ValuesIn(frameModules()), moduleName);

}  // namespace

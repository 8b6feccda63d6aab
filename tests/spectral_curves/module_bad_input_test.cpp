// Every curve module fed bad input on every pin: malformed curve texts, NaN,
// infinite and huge numbers, list values outside their lists, frames of bad
// sizes and bytes. Nothing may crash, write outside its buffers or trip the
// sanitizers, and valid frames keep coming out afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include "curve_rig.h"
#include "plugin_framework/wire/result_codes.h"

using namespace curves;
using standin::DspInstance;

namespace {

const char* const BAD_TEXTS[] = {
    "", " ", "(", ")", "((((", "))))", ",,,,", "(-5,0)(5,0) ", "(-5,0)", "(-4,0)(5,0)", "(-5,0)(4.9,0)",
    "(-5,0)(0,1)(0,2)(5,0)", "(-5,0)(5,0)(5,0)", "(nan,0)(5,0)", "(-5,nan)(5,nan)", "(-5,inf)(inf,0)",
    "(-5,1e999999)(5,-1e999999)", "(-5,0x1p999)(5,0)", "(-5,0)(5,0)(5", "hello world",
    "(-5,0)(-5,0)(-5,0)(5,0)(5,0)(5,0)", "(-5,5)(4.99999999,5)(5,-5)",
};

std::vector<std::string> badTexts() {
    std::vector<std::string> texts(std::begin(BAD_TEXTS), std::end(BAD_TEXTS));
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

const float FLOATS[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.0f, -1.0f, 3.0f};
const int32_t INTS[] = {std::numeric_limits<int32_t>::min(), -1, 0, 1, 3, 4, 7, 127, 128, 1000,
                        std::numeric_limits<int32_t>::max()};

struct ModuleCase {
    const char* id;
    int32_t framePin;  // -1: an audio module
    int32_t curvePin;
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.id; }

class CurveModBadInput : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(CurveModBadInput, SurvivesEverything) {
    const ModuleCase c = GetParam();
    DspInstance dsp(pack(), c.id);
    const standin::ModuleDescription* description = dsp.description();
    ASSERT_NE(description, nullptr);
    for (const auto& pin : description->pins)
        if (pin.direction == gmpi::DR_INPUT && pin.datatype == gmpi::DT_FSAMPLE) dsp.setStreaming(pin.index, true);
    const Bins good = randomBins(1024, 99);
    size_t step = 0;
    const std::vector<std::string> texts = badTexts();
    for (size_t round = 0; round < texts.size(); ++round) {
        SCOPED_TRACE(texts[round].substr(0, 60));
        // A bad curve, then a number of each kind on every other input pin.
        dsp.setText(c.curvePin, text16(texts[round]));
        for (const auto& pin : description->pins) {
            if (pin.direction != gmpi::DR_INPUT || pin.index == c.curvePin || pin.index == c.framePin) continue;
            switch (pin.datatype) {
                case gmpi::DT_REAL32: dsp.setFloat(pin.index, FLOATS[(round + step) % 8]); break;
                case gmpi::DT_WORD32:
                case gmpi::DT_CHOICE: dsp.setInt(pin.index, INTS[(round * 3 + step) % 11]); break;
                case gmpi::DT_BYTE: dsp.setBool(pin.index, round % 2 == 0); break;
                case gmpi::DT_FSAMPLE:
                    std::fill(dsp.audio(pin.index), dsp.audio(pin.index) + 256, FLOATS[(round + step + 3) % 8]);
                    break;
                default: break;
            }
            ++step;
        }
        if (c.framePin >= 0) {
            // Frames of bad sizes, one of random bytes, then a good one.
            const size_t sizes[] = {0, 7, 1031, 1033, 1040, 65552, 2056 + 7};
            dsp.setValue(c.framePin, std::vector<uint8_t>(sizes[round % 7], 0x7F), 1);
            std::vector<uint8_t> noise = frameBytes(good);
            std::mt19937 rng(static_cast<uint32_t>(round));
            for (auto& b : noise) b = static_cast<uint8_t>(rng());
            dsp.setValue(c.framePin, noise, 2);
            dsp.setValue(c.framePin, frameBytes(good), 3);
        }
        dsp.run(256);
    }
    EXPECT_EQ(dsp.guardViolations(), 0);
    if (c.framePin >= 0) {
        // Still answering valid frames, with valid frames.
        dsp.setValue(c.framePin, frameBytes(good));
        const auto sent = runBlock(dsp);
        ASSERT_FALSE(sent.empty());
        for (const auto& r : sent) {
            if (r.bytes.size() > 8) {
                EXPECT_EQ(r.bytes.size(), frameBytes(good).size());
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, CurveModBadInput,
                         ::testing::Values(ModuleCase{"EnvGen", -1, 1}, ModuleCase{"EnvMod", 0, 4},
                                           ModuleCase{"PhaseShift", 0, 1}, ModuleCase{"Comp", 0, 1},
                                           ModuleCase{"SpFlt", -1, 1}, ModuleCase{"FiltSplit", 0, 1}),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) { return std::string(info.param.id); });

}  // namespace

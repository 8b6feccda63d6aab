// What a module sent in its last block, read through the family-neutral
// driver: a classic module's status of an audio output is a streaming
// change at the clock it gave, reported for that block only.
#include <gtest/gtest.h>

#include <vector>

#include "host/core/built_libraries.h"
#include "host/opcode/opcode_driver.h"

namespace {

std::vector<standin::SentOutput> sentBy(const standin::ModuleDriver& driver) {
    std::vector<standin::SentOutput> sent;
    driver.visitSent([&](const standin::SentOutput& s) { sent.push_back(s); });
    return sent;
}

int pinNamed(const standin::ModuleDriver& driver, const char* name) {
    for (const auto& p : driver.pins())
        if (p.name == name) return p.index;
    return -1;
}

TEST(SentOutputs, AClassicOutputStatusIsAStreamingChangeOfItsBlock) {
    standin::OpcodeDriver plim(standin::ClassicLibrary::load(standin::builtLibrary("Plim-wavemodifier")),
                               {48000.0f, 64});
    const int in = pinNamed(plim, "Input"), out = pinNamed(plim, "Output");
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);

    struct Step {
        bool streaming;
        int offset;
    };
    for (const Step step : {Step{true, 10}, Step{false, 5}}) {
        plim.setStreaming(in, step.streaming, step.offset);
        plim.run(64);
        const auto sent = sentBy(plim);
        ASSERT_FALSE(sent.empty()) << step.offset;
        const standin::SentOutput& last = sent.back();
        EXPECT_EQ(last.kind, standin::SentOutput::Streaming);
        EXPECT_EQ(last.pin, out);
        EXPECT_EQ(last.streaming, step.streaming);
        EXPECT_EQ(last.offset, step.offset);
    }
    plim.run(64);  // nothing new: the last block's changes are not reported again
    EXPECT_TRUE(sentBy(plim).empty());
}

}  // namespace

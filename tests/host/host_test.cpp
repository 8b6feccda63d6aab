// The stand-in host as the real host behaves: every input pin sent its value
// in the first block, guard zones that leave the buffers as they were, and
// objects wired into a patch.
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/framework/probe_fixture.h"

#include "host/factory/patch.h"

namespace {

using namespace gmpi;
using standin::HostRecord;
using probe::ProbeTest;

// The probe class under the id "ProbeDescribed", with defaults for every input.
QSM_DESCRIBE_MODULE(({"ProbeDescribed", REG_DSP, {
    {0, DR_INPUT, DT_FSAMPLE, "Audio In", "0.5"},
    {1, DR_OUT, DT_FSAMPLE, "Audio Out", ""},
    {2, DR_INPUT, DT_RAWDATA, "Blob In", ""},
    {3, DR_INPUT, DT_BYTE, "Bool In", "true"},
    {4, DR_INPUT, DT_CHOICE, "List In", "3"},
    {5, DR_INPUT, DT_WORD32, "Command", "2"},  // never sleep
    {6, DR_INPUT, DT_REAL32, "Float In", "1.5"},
    {7, DR_INPUT, DT_STRING, "Text In", "h\xC3\xA9!"},
    {8, DR_OUT, DT_RAWDATA, "Blob Out", ""},
    {9, DR_OUT, DT_BYTE, "Bool Out", ""},
    {10, DR_OUT, DT_WORD32, "Int Out", ""},
    {11, DR_OUT, DT_REAL32, "Float Out", ""},
    {12, DR_INPUT, DT_WORD32, "With Callback", "5"},
}}));

class StandInHost : public ProbeTest {};

TEST_F(StandInHost, FirstBlockSendsEveryInputItsDefaultBeforeQueuedValues) {
    standin::DspInstance p(library(), "ProbeDescribed");
    resetTrace();
    p.setFloat(probe::FloatIn, 4.0f, 0);  // queued by the caller: arrives after the default
    p.run(8);
    EXPECT_EQ(trace(), "callback@0:5;changed@0[blob0 bool1 list3 cmd2 float4.000000 text3 audio ];process(0,8);")
        << trace();
    auto floats = p.records(HostRecord::Output, probe::FloatOut);
    ASSERT_EQ(floats.size(), 1u);
    EXPECT_EQ(floats[0].asFloat(), 4.0f);
    const float* out = p.audio(probe::AudioOut);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 1.0f) << "the unconnected input carries its default";
    resetTrace();
    p.run(8);
    EXPECT_EQ(trace(), "process(0,8);") << "defaults go in the first block only";
}

TEST_F(StandInHost, GuardZonesLeaveTheBuffersAsTheyWere) {
    // A short block puts guards where a later, longer block reads: the
    // unconnected input must still carry its default there.
    standin::DspInstance p(library(), "ProbeDescribed");
    for (int32_t n : {16, 48, 5, 64}) {
        p.run(n);
        const float* out = p.audio(probe::AudioOut);
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(out[i], 1.0f) << "block of " << n << ", sample " << i;
    }
    EXPECT_EQ(p.guardViolations(), 0);
}

TEST_F(StandInHost, GuardZonesCatchWritesOutsideTheBlock) {
    standin::DspInstance p(library(), "ProbeDescribed");
    p.run(16);
    EXPECT_EQ(p.guardViolations(), 0);
    p.setInt(probe::Command, 11, 0);  // from now on each piece writes one sample past itself and one before the buffer
    p.run(16);
    EXPECT_EQ(p.guardViolations(), 2);
}

TEST_F(StandInHost, SamplesLeftUnprocessedBySleepHoldTheLastOutput) {
    // The output streams a burst that ends in silence, then stops streaming
    // and the object sleeps at once (countdown 0): the rest of the block it
    // does not process must hold its last sample, not repeat older audio.
    standin::DspInstance p(library(), "ProbeDescribed");
    float* in = p.audio(probe::AudioIn);
    std::fill(in, in + 10, 1.0f);
    std::fill(in + 10, in + 32, 0.0f);
    p.setStreaming(probe::AudioIn, true, 0);
    p.setInt(probe::Command, 3, 0);  // the output announces streaming
    p.run(32);
    ASSERT_EQ(p.audio(probe::AudioOut)[0], 2.0f);
    ASSERT_EQ(p.audio(probe::AudioOut)[31], 0.0f);

    p.setStreaming(probe::AudioIn, false, 0);
    p.setInt(probe::Command, 4, 0);  // not streaming: the host loads 0
    p.run(32);
    ASSERT_TRUE(p.sleeping());
    for (int i = 0; i < 32; ++i) ASSERT_EQ(p.audio(probe::AudioOut)[i], 0.0f) << "sample " << i;
    p.run(32);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(p.audio(probe::AudioOut)[i], 0.0f) << "asleep, sample " << i;
}

TEST_F(StandInHost, PatchForwardsValuesAndStreamingAtTheirBlockPosition) {
    standin::Patch patch(library());
    const int32_t a = patch.add("ProbeDescribed");
    const int32_t b = patch.add("ProbeDescribed");
    patch.connect(a, probe::FloatOut, b, probe::FloatIn);
    patch.connect(a, probe::AudioOut, b, probe::AudioIn);
    patch.feed(a, probe::AudioIn, [](float* out, int32_t n) { std::fill(out, out + n, 0.25f); });

    patch.run(32);
    const float* out = patch.audio(b, probe::AudioOut);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(out[i], 1.0f) << "fed 0.25, doubled twice";
    auto received = patch.object(b).records(HostRecord::Output, probe::FloatOut);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].asFloat(), 1.5f);

    // b always sleeps from now on; a value from a wakes it at the sample it was sent.
    patch.object(b).setInt(probe::Command, 1, 0);
    patch.run(32);
    EXPECT_TRUE(patch.object(b).sleeping());
    patch.run(32);
    EXPECT_TRUE(patch.object(b).sleeping());
    const int64_t blocksBefore = patch.object(b).blocksRun();
    resetTrace();
    patch.object(a).setFloat(probe::FloatIn, 7.0f, 10);
    patch.object(a).setInt(probe::Command, 3, 20);  // a's output announces streaming
    patch.run(32);
    EXPECT_EQ(patch.object(b).blocksRun(), blocksBefore + 1);
    received = patch.object(b).records(HostRecord::Output, probe::FloatOut);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].asFloat(), 7.0f);
    EXPECT_EQ(received[1].blockPosition, 10);
    EXPECT_EQ(received[1].block, 3);
    EXPECT_NE(trace().find("streaming:1;changed@20[audio ]"), std::string::npos)
        << "b's input starts streaming where a announced it: " << trace();
}

TEST_F(StandInHost, PatchRunsObjectsInConnectionOrder) {
    // Added sink first: the source still runs first, so its value and audio
    // reach the sink in the same block, at the sample they were sent.
    standin::Patch patch(library());
    const int32_t sink = patch.add("ProbeDescribed");
    const int32_t source = patch.add("ProbeDescribed");
    patch.connect(source, probe::FloatOut, sink, probe::FloatIn);
    patch.connect(source, probe::AudioOut, sink, probe::AudioIn);
    patch.feed(source, probe::AudioIn, [](float* out, int32_t n) { std::fill(out, out + n, 0.5f); });
    patch.object(source).setFloat(probe::FloatIn, 3.0f, 12);
    patch.run(32);
    const auto received = patch.object(sink).records(HostRecord::Output, probe::FloatOut);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back().asFloat(), 3.0f);
    EXPECT_EQ(received.back().blockPosition, 12);
    EXPECT_EQ(received.back().block, 0);
    const float* out = patch.audio(sink, probe::AudioOut);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(out[i], 2.0f) << "fed 0.5, doubled twice in one block";
}

// A frame reaches every input wired to it unchanged, pointed at in the
// sender's record by the inputs later in the run order and copied for a wire
// back: a -> b and a -> c in the same block, c -> a in the next. Every probe
// echoes each frame it gets. Before each block the records are dropped (as a
// long render does), and one block breaks off after b ran, so that c must
// keep the frame it was lent until it runs. Each echo, the sender's record
// read after the block included, must be the frame, in the blocks expected.
TEST_F(StandInHost, PatchHandsEveryFrameOnUnchanged) {
    struct Case {
        int32_t size;
        bool pointAlways;
    };
    for (const Case k : {Case{8200, false}, Case{9, false}, Case{5, false}, Case{5, true}}) {
        SCOPED_TRACE("frame of " + std::to_string(k.size) + (k.pointAlways ? " bytes, pointed" : " bytes"));
        standin::DspOptions options;
        options.pointAlways = k.pointAlways;
        standin::Patch patch(library(), options);
        const int32_t a = patch.add("ProbeDescribed");
        const int32_t b = patch.add("ProbeDescribed");
        const int32_t c = patch.add("ProbeDescribed");
        patch.connect(a, probe::BlobOut, b, probe::BlobIn);
        patch.connect(a, probe::BlobOut, c, probe::BlobIn);
        patch.connect(c, probe::BlobOut, a, probe::BlobIn);
        std::vector<uint8_t> frame(static_cast<size_t>(k.size));
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + 3);
        patch.setValue(a, probe::BlobIn, frame);

        std::set<std::pair<int, int32_t>> echoes;  // (block, module)
        for (int block = 0; block < 7; ++block) {
            patch.discardDeliveredRecords();  // only this block's records are left after it
            if (block == 4) {
                EXPECT_THROW(patch.model().run(32, [&](int32_t m) {
                    if (m == b) throw std::runtime_error("the block breaks off after b");
                }),
                             std::runtime_error);
            } else {
                patch.run(32);
            }
            for (const int32_t m : {a, b, c})
                for (const auto& r : patch.object(m).records(HostRecord::Output, probe::BlobOut)) {
                    echoes.insert({block, m});
                    EXPECT_TRUE(r.bytes == frame) << "block " << block << ", module " << m;
                }
        }
        // c does not run in block 4; a has nothing from it in block 5, nor b from a.
        const std::set<std::pair<int, int32_t>> expected = {
            {0, a}, {0, b}, {0, c}, {1, a}, {1, b}, {1, c}, {2, a}, {2, b}, {2, c}, {3, a}, {3, b}, {3, c},
            {4, a}, {4, b}, {5, c}, {6, a}, {6, b}, {6, c}};
        EXPECT_EQ(echoes, expected);
    }
}

}  // namespace

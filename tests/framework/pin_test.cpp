// Pin value copies: what each control pin takes from an event, and what
// output pins send, through the probe's echo outputs.
#include <cstring>

#include "probe_fixture.h"

namespace {

using namespace gmpi;
using standin::HostRecord;
using probe::ProbeTest;

class Pins : public ProbeTest {};

// Each int is truncated to uint8_t, so 256 would become 0.
std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

TEST_F(Pins, BoolTakesAWordOrItsFirstByte) {
    struct Case { std::vector<uint8_t> event; int expected; };
    const Case cases[] = {
        {bytes({0, 1, 0, 0}), 1},  // a 4-byte word of 256 is true
        {bytes({0}), 0},
        {bytes({5}), 1},
        {bytes({0, 0, 0, 0}), 0},
        {bytes({1, 0}), 1},          // other counts: the first byte
        {bytes({0, 1, 1, 1, 1}), 0},
    };
    // Every case gets a fresh probe, so no value from an earlier case can leak into the next.
    for (const Case& c : cases) {
        auto p = makeProbe();
        p->setValue(probe::BoolIn, c.event);
        p->run(4);
        auto out = p->records(HostRecord::Output, probe::BoolOut);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].bytes.size(), 1u) << "bool outputs send one byte";
        EXPECT_EQ(out[0].bytes[0], c.expected);
    }
}

TEST_F(Pins, EmptyBoolEventLeavesTheValue) {
    auto p = makeProbe();
    p->setBool(probe::BoolIn, true, 0);
    // An empty event at offset 2 still causes a second echo output, and that output keeps the true
    // stored from offset 0.
    p->setValue(probe::BoolIn, {}, 2);
    p->run(4);
    auto out = p->records(HostRecord::Output, probe::BoolOut);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].bytes[0], 1);
}

// A 12-byte event copies only the float's 4 bytes. The 2-byte event then overwrites the first two
// bytes, which are the low half on a little-endian host. Because 2.5f is 0x40200000 and those
// bytes are already zero, the value reads back unchanged.
TEST_F(Pins, NumbersCopyAtMostTheirOwnWidth) {
    auto p = makeProbe();
    float value = 2.5f;
    std::vector<uint8_t> wide(12, 0xEE);
    std::memcpy(wide.data(), &value, 4);
    p->setValue(probe::FloatIn, wide, 0);       // pointed bytes, 12 of them
    p->setValue(probe::FloatIn, bytes({0, 0}), 1);  // 2 bytes: only the low half changes
    p->run(4);
    auto out = p->records(HostRecord::Output, probe::FloatOut);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes.size(), 4u);
    EXPECT_EQ(out[0].asFloat(), 2.5f);
    EXPECT_EQ(out[1].asFloat(), 2.5f) << "2.5f has zero low bytes";
}

TEST_F(Pins, InlineEventNeverReadsPastItsEightBytes) {
    auto p = makeProbe();
    gmpi::BlockEvent e{};
    // A malformed event: size 20 with the bytes inline. Only 8 exist.
    p->events().add(0, EV_PIN_VALUE, probe::BlobIn, nullptr, 0);
    p->run(4);
    standin::EventList list;
    list.add(0, EV_PIN_VALUE, probe::BlobIn, "abcdefgh", 8);
    const gmpi::BlockEvent* head = list.link();
    // e is a copy of the list's head event, so its inline bytes live inside e. Setting size to 20
    // declares more data than the 8 inline bytes that exist.
    e = *head;
    e.size = 20;
    e.next = nullptr;
    // This calls runBlock directly with just the one edited event, skipping the probe's own event
    // list.
    p->plugin()->runBlock(4, &e);
    auto out = p->records(HostRecord::Output, probe::BlobOut);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes.size(), 0u) << "a 0-byte blob event gives an empty blob";
    EXPECT_EQ(std::string(out[1].bytes.begin(), out[1].bytes.end()), "abcdefgh");
}

// The two pointAlways settings must give identical blobs. The 1032 bytes follow i * 7 truncated,
// so index 37 gives 259, stored as 3.
TEST_F(Pins, BlobCopiesArriveWhole) {
    for (bool pointed : {false, true}) {
        standin::DspOptions options;
        options.pointAlways = pointed;
        auto p = makeProbe(options);
        std::vector<uint8_t> frame(1032);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
        p->setValue(probe::BlobIn, frame, 3);
        p->setValue(probe::BlobIn, bytes({1, 2, 3}), 5);
        p->run(8);
        auto out = p->records(HostRecord::Output, probe::BlobOut);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].bytes, frame);
        EXPECT_EQ(out[0].blockPosition, 3);
        EXPECT_EQ(out[1].bytes, bytes({1, 2, 3}));
        EXPECT_EQ(out[1].blockPosition, 5);
    }
}

// Five bytes hold two full UTF-16 units ('a' and 'b'), so the trace reports a text length of 2 and
// the fifth byte is ignored.
TEST_F(Pins, TextDropsAnOddByte) {
    auto p = makeProbe();
    p->setValue(probe::TextIn, bytes({'a', 0, 'b', 0, 'c'}));
    p->run(4);
    EXPECT_NE(trace().find("text2 "), std::string::npos) << trace();
}

// Command 6 sends the int 77 as 4 bytes, positioned at the command's own offset of 9.
TEST_F(Pins, IntOutputSendsFourBytesAtTheCurrentPosition) {
    auto p = makeProbe();
    p->setInt(probe::Command, 6, 9);
    p->run(16);
    auto out = p->records(HostRecord::Output, probe::IntOut);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes.size(), 4u);
    EXPECT_EQ(out[0].asInt(), 77);
    EXPECT_EQ(out[0].blockPosition, 9);
}

// The input is a ramp where sample i equals i, so command 7 at offset 11 reads 11.0. Every output
// sample must be twice its input.
TEST_F(Pins, SampleAtReadsTheInputAtTheEventTime) {
    auto p = makeProbe();
    float* in = p->audio(probe::AudioIn);
    for (int i = 0; i < 16; ++i) in[i] = static_cast<float>(i);
    p->setStreaming(probe::AudioIn, true, 0);
    p->setInt(probe::Command, 7, 11);
    p->run(16);
    EXPECT_NE(trace().find("sample=11.0"), std::string::npos) << trace();
    const float* out = p->audio(probe::AudioOut);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 2.0f * i);
    EXPECT_EQ(p->guardViolations(), 0);
}

// Command 8 writes to the trace the sample rate the host reports, which here is the configured
// 96000.
TEST_F(Pins, SampleRateComesFromTheHost) {
    standin::DspOptions options;
    options.sampleRate = 96000.0f;
    auto p = makeProbe(options);
    p->setInt(probe::Command, 8);
    p->run(4);
    EXPECT_NE(trace().find("rate=96000.0"), std::string::npos) << trace();
}

}  // namespace

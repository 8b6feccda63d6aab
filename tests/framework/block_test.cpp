// Block splitting, the three event passes, process-function switching and
// sleep, observed from inside the probe module.
#include "probe_fixture.h"

namespace {

using namespace gmpi;
using standin::HostRecord;
using probe::ProbeTest;

class BlockSplitting : public ProbeTest {};

// With no events in the list the whole 64-sample block runs as a single piece starting at offset
// 0.
TEST_F(BlockSplitting, BlockWithoutEventsIsOnePiece) {
    auto p = makeProbe();
    p->setStreaming(probe::AudioIn, true);
    p->run(64);
    // The first run also logs the streaming start and the changed@0 group, so clearing the trace
    // leaves only the second run, which has no events and is one process(0,64).
    resetTrace();
    p->run(64);
    EXPECT_EQ(trace(), "process(0,64);");
}

// The events at offsets 10, 20, 25 and 30 each end a piece. Events sharing an offset form one
// group, so the bool and float at 10 appear in a single changed@10. Aux and unknown-type events
// cut the block but run no onPinsChanged. The last piece is 64 - 30 = 34 samples.
TEST_F(BlockSplitting, EventsCutTheBlockAndGroupByTime) {
    auto p = makeProbe();
    p->setStreaming(probe::AudioIn, true, 0);
    p->setFloat(probe::FloatIn, 1.0f, 10);
    p->setBool(probe::BoolIn, true, 10);
    p->events().add(20, EV_PIN_AUX, probe::FloatIn);
    p->events().add(25, 77, probe::FloatIn);  // unknown type: cuts, nothing else
    p->setInt(probe::ListIn, 3, 30);
    p->run(64);
    EXPECT_EQ(trace(),
              "streaming:1;changed@0[audio ];process(0,10);"
              "changed@10[bool1 float1.000000 ];process(10,10);"
              "process(20,5);process(25,5);"
              "changed@30[list3 ];process(30,34);");
}

// A send-outputs event at 12 splits the 32-sample block into 12 + 20. At 12 it sends every output
// pin and announces the audio output's streaming state again.
TEST_F(BlockSplitting, SendOutputsTransmitsEveryOutputAtTheEventTime) {
    auto p = makeProbe();
    p->setStreaming(probe::AudioIn, true, 0);
    p->events().sendOutputs(12);
    p->run(32);
    EXPECT_EQ(trace(), "streaming:1;changed@0[audio ];process(0,12);streaming:1;process(12,20);")
        << "a group of only send-outputs events does not run onPinsChanged";
    auto outputs = p->records(HostRecord::Output);
    ASSERT_EQ(outputs.size(), 4u);  // blob, bool, int, float outputs, in index order
    const int32_t expectPins[] = {probe::BlobOut, probe::BoolOut, probe::IntOut, probe::FloatOut};
    // The expected sizes line up with expectPins by index: an empty blob, one bool byte, and four
    // bytes each for the int and the float.
    const size_t expectSizes[] = {0, 1, 4, 4};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(outputs[i].pinIndex, expectPins[i]);
        EXPECT_EQ(outputs[i].blockPosition, 12);
        EXPECT_EQ(outputs[i].bytes.size(), expectSizes[i]);
    }
    auto streaming = p->records(HostRecord::Streaming, probe::AudioOut);
    ASSERT_EQ(streaming.size(), 1u);
    EXPECT_EQ(streaming[0].blockPosition, 12);
    EXPECT_EQ(streaming[0].streaming, 1);
}

// Offsets of 64, 65 and 1 << 30 all fall at or beyond the 64-sample block, so none cuts a piece or
// reaches onPinsChanged.
TEST_F(BlockSplitting, EventsAtOrPastTheBlockEndAreNotDispatched) {
    for (int32_t offset : {64, 65, 1 << 30}) {
        auto p = makeProbe();
        p->setStreaming(probe::AudioIn, true, 0);
        p->setFloat(probe::FloatIn, 5.0f, offset);
        p->run(64);
        EXPECT_EQ(trace(), "streaming:1;changed@0[audio ];process(0,64);") << "offset " << offset;
        EXPECT_EQ(p->guardViolations(), 0);
    }
}

// With sorting off the events stay in add order (40, 10, -5). The event at 40 ends piece 0..40.
// The later ones lie behind the current position, so they add no piece and each becomes its own
// group in list order. The -5 is reported at offset 0, and the block finishes with 40..64, which
// is 24 samples.
TEST_F(BlockSplitting, OutOfOrderAndNegativeOffsetsStayInsideTheBlock) {
    auto p = makeProbe();
    p->events().sortByTime = false;
    p->setStreaming(probe::AudioIn, true, 0);
    p->setFloat(probe::FloatIn, 1.0f, 40);
    p->setInt(probe::ListIn, 2, 10);  // before the current start: no piece, dispatched at 10
    p->setBool(probe::BoolIn, true, -5);
    p->run(64);
    EXPECT_EQ(trace(),
              "streaming:1;changed@0[audio ];process(0,40);changed@40[float1.000000 ];"
              "changed@10[list2 ];changed@0[bool1 ];process(40,24);");
    EXPECT_EQ(p->guardViolations(), 0);
}

// Both events sit at offset 8. The pin callback line comes before that offset's changed group, and
// the callback pin is not listed in the group.
TEST_F(BlockSplitting, PinCallbackRunsAfterAllPinsTookTheirValues) {
    auto p = makeProbe();
    p->setStreaming(probe::AudioIn, true, 0);
    p->setInt(probe::WithCallback, 42, 8);
    p->setFloat(probe::FloatIn, 3.0f, 8);
    p->run(16);
    EXPECT_EQ(trace(), "streaming:1;changed@0[audio ];process(0,8);callback@8:42;changed@8[float3.000000 ];process(8,8);");
}

// Pin 99 matches no probe pin, yet it still cuts the block at 4 and produces an empty changed@4[]
// group.
TEST_F(BlockSplitting, EventForAnUnknownPinStillRunsOnPinsChanged) {
    auto p = makeProbe();
    p->setStreaming(probe::AudioIn, true, 0);
    p->setFloat(99, 1.0f, 4);
    p->run(8);
    EXPECT_EQ(trace(), "streaming:1;changed@0[audio ];process(0,4);changed@4[];process(4,4);");
}

// An audio input reads as updated until its first streaming event ends.
class Sleeping : public ProbeTest {};

// No input is streaming and no countdown is loaded, so the object asks to sleep without running
// any process call or onPinsChanged.
TEST_F(Sleeping, NothingStreamingAndNoCountdownSleepsAtOnce) {
    auto p = makeProbe();
    p->run(64);
    EXPECT_EQ(trace(), "");
    EXPECT_EQ(p->records(HostRecord::SleepRequest).size(), 1u);
    EXPECT_TRUE(p->sleeping());
    EXPECT_FALSE(p->run(64)) << "a sleeping object is not called";
    p->setFloat(probe::FloatIn, 1.0f, 3);
    EXPECT_TRUE(p->run(64)) << "an event wakes it";
}

// Command 4 makes the host load a 100-sample countdown. Block 0 uses 64 of it, and block 1
// processes the remaining 100 - 64 = 36 before a single sleep request marked block 1.
TEST_F(Sleeping, CountdownRunsAcrossBlocks) {
    standin::DspOptions options;
    options.sleepCountdown = 100;
    auto p = makeProbe(options);
    p->setInt(probe::Command, 4, 0);  // output announces "not streaming": the host loads 100
    p->run(64);
    EXPECT_EQ(trace(), "changed@0[cmd4 audio ];process(0,64);");
    resetTrace();
    p->run(64);
    EXPECT_EQ(trace(), "process(0,36);");
    EXPECT_EQ(p->records(HostRecord::SleepRequest).size(), 1u);
    EXPECT_EQ(p->records(HostRecord::SleepRequest)[0].block, 1);
}

// The 10-sample countdown ends inside the 0..40 piece, yet the rest of that piece (10 + 30 = 40)
// is still processed. After the event at 40 nothing more runs in the block.
TEST_F(Sleeping, PieceBeforeAnEventIsProcessedWhole) {
    standin::DspOptions options;
    options.sleepCountdown = 10;
    auto p = makeProbe(options);
    p->setInt(probe::Command, 4, 0);
    p->setFloat(probe::FloatIn, 1.0f, 40);
    p->run(64);
    EXPECT_EQ(trace(), "changed@0[cmd4 audio ];process(0,10);process(10,30);changed@40[float1.000000 audio ];");
    EXPECT_EQ(p->records(HostRecord::SleepRequest).size(), 1u);
}

TEST_F(Sleeping, StreamingInputKeepsTheProcessFunctionRunning) {
    auto p = makeProbe();
    p->setStreaming(probe::AudioIn, true, 0);
    p->run(32);
    p->run(32);
    EXPECT_TRUE(p->records(HostRecord::SleepRequest).empty());
    resetTrace();
    // Both earlier 32-sample blocks stay awake because the input is streaming. Stopping it at
    // offset 16 of the third block leads to exactly one sleep request.
    p->setStreaming(probe::AudioIn, false, 16);
    p->run(32);
    // The stopped input raises the countdown to 1: one more sample, then sleep.
    EXPECT_EQ(trace(), "process(0,16);streaming:0;changed@16[audio ];process(16,1);");
    EXPECT_EQ(p->records(HostRecord::SleepRequest).size(), 1u);
}

// The second stream-off at 8 logs no streaming:0, because the state is already off, but it still
// runs its changed group and reloads the one-sample countdown. Block 16 therefore ends with
// process(8,1) and leaves samples 9..15 unprocessed. The piece 5..8 runs whole after the first
// countdown expires.
TEST_F(Sleeping, StreamOffTwiceChangesStateOnce) {
    auto p = makeProbe();
    p->setStreaming(probe::AudioIn, true, 0);
    p->setStreaming(probe::AudioIn, false, 4);
    p->setStreaming(probe::AudioIn, false, 8);
    p->run(16);
    EXPECT_EQ(trace(), "streaming:1;changed@0[audio ];process(0,4);streaming:0;changed@4[audio ];process(4,1);process(5,3);"
                       "changed@8[audio ];process(8,1);");
}

TEST_F(Sleeping, ProcessFunctionSwitchWaitsWhileCountingDown) {
    standin::DspOptions options;
    options.sleepCountdown = 1000;
    auto p = makeProbe(options);
    p->setInt(probe::Command, 4, 0);  // counting down
    p->setInt(probe::Command, 5, 8);  // new process function: waits
    p->run(16);
    // The countdown runs the newly saved function; it becomes current when
    // streaming resumes.
    EXPECT_EQ(trace(), "changed@0[cmd4 audio ];process(0,8);changed@8[cmd5 audio ];other(8,8);");
    resetTrace();
    p->setStreaming(probe::AudioIn, true, 4);
    // The 1000-sample countdown is still active, so other() runs 0..4. Streaming resumes at 4, and
    // other() remains the process function after that.
    p->run(16);
    EXPECT_EQ(trace(), "other(0,4);streaming:1;changed@4[audio ];other(4,12);");
}

// While the input streams, command 5 at offset 8 switches the following piece straight to other().
TEST_F(Sleeping, SwitchWhileStreamingTakesEffectAtOnce) {
    auto p = makeProbe();
    p->setStreaming(probe::AudioIn, true, 0);
    p->setInt(probe::Command, 5, 8);
    p->run(16);
    EXPECT_EQ(trace(), "streaming:1;changed@0[audio ];process(0,8);changed@8[cmd5 ];other(8,8);");
}

// Command 2 keeps process calls running in every block with no streaming input and no sleep
// request.
TEST_F(Sleeping, NeverSleepModeRunsWithoutStreaming) {
    auto p = makeProbe();
    p->setInt(probe::Command, 2, 0);
    p->run(16);
    p->run(16);
    EXPECT_EQ(trace(), "changed@0[cmd2 audio ];process(0,16);process(0,16);");
    EXPECT_TRUE(p->records(HostRecord::SleepRequest).empty());
}

TEST_F(Sleeping, ProcessFunctionThatThrowsDoesNotStopLaterSleep) {
    auto p = makeProbe();
    p->setStreaming(probe::AudioIn, true, 0);
    p->setInt(probe::Command, 10, 0);  // the next process call throws
    p->setFloat(probe::FloatIn, 1.0f, 8);
    p->run(32);  // the piece before offset 8 throws: the rest of the block is lost
    resetTrace();
    p->setStreaming(probe::AudioIn, false, 0);
    // The earlier throw does not leave the object stuck: stopping the stream at 0 still loads a
    // one-sample countdown followed by one sleep request.
    p->run(32);
    EXPECT_EQ(trace(), "streaming:0;changed@0[audio ];process(0,1);");
    EXPECT_EQ(p->records(HostRecord::SleepRequest).size(), 1u);
}

// Announcing "not streaming" at 0 and again at 2 loads the countdown twice. It also reports twice
// on AudioOut, with the second report at position 2.
TEST_F(Sleeping, AnnouncingNotStreamingAgainReloadsAndReports) {
    auto p = makeProbe();
    p->setInt(probe::Command, 4, 0);
    p->setInt(probe::Command, 4, 2);
    p->run(8);
    EXPECT_EQ(p->records(HostRecord::CountdownLoad).size(), 2u);
    auto streaming = p->records(HostRecord::Streaming, probe::AudioOut);
    ASSERT_EQ(streaming.size(), 2u);
    EXPECT_EQ(streaming[1].streaming, 0);
    EXPECT_EQ(streaming[1].blockPosition, 2);
}

}  // namespace

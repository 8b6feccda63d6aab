// The analysers' DSP halves: the frame-size check, the refresh limit against
// a driven clock, and which analyser publishes the host's sample rate when.
#include <cstring>
#include <limits>

#include "tests/analysers/analyser_rig.h"

namespace {

using namespace analyser_rig;
using standin::DspInstance;
using standin::DspOptions;
using standin::HostRecord;

const char* const analysers[] = {"PhAnalyzer", "SpAnalyzer"};

class AnalyserDspTest : public ::testing::Test {
protected:
    void SetUp() override {
        DrivenClock::install(true);
        DrivenClock::now() = 0;
    }
    void TearDown() override { DrivenClock::install(false); }

    // Sends a frame at time t (ms) and returns the frames forwarded.
    static std::vector<HostRecord> frameAt(DspInstance& dsp, uint32_t t, int n = 256) {
        DrivenClock::now() = t;
        return frame_rig::sendFrame(dsp, "Spectrum In", uniformFrame(n, 0.25f, -0.5f));
    }
};

TEST_F(AnalyserDspTest, ForwardsOnlyValidFrameSizesWithTrailingBytesAsZeros) {
    struct Case {
        int32_t size;
        bool forwarded;
    };
    const Case cases[] = {{1032, true},  {1036, true},   {1031, false}, {0, false},
                          {1040, false}, {65544, true},  {65551, true}, {65552, false}};
    for (const char* id : analysers) {
        DspInstance dsp(pack(), id);
        dsp.setInt("Refresh Rate", 4);
        frame_rig::settle(dsp);
        for (const Case& c : cases) {
            std::vector<uint8_t> blob(size_t(c.size), 0xA5);
            for (size_t i = 0; i + 4 <= blob.size() / 8 * 8; i += 4) {
                const float v = static_cast<float>(i) * 0.001f;
                std::memcpy(&blob[i], &v, 4);
            }
            const auto sent = frame_rig::sendFrame(dsp, "Spectrum In", blob, 5);
            ASSERT_EQ(sent.size(), c.forwarded ? 1u : 0u) << id << " size " << c.size;
            if (!c.forwarded) continue;
            EXPECT_EQ(sent[0].pinIndex, dsp.pin("Spectrum Out"));
            EXPECT_EQ(sent[0].blockPosition, 5);
            ASSERT_EQ(sent[0].bytes.size(), blob.size());
            const size_t whole = blob.size() / 8 * 8;
            EXPECT_TRUE(std::equal(blob.begin(), blob.begin() + long(whole), sent[0].bytes.begin()));
            for (size_t i = whole; i < blob.size(); ++i) EXPECT_EQ(sent[0].bytes[i], 0) << id << " byte " << i;
        }
    }
}

TEST_F(AnalyserDspTest, RefreshRateSpacesForwardedFramesAndDropsTheOthers) {
    for (const char* id : analysers) {
        DspInstance dsp(pack(), id);
        dsp.setInt("Refresh Rate", 3);  // 10 frames per second
        frame_rig::settle(dsp);
        EXPECT_EQ(frameAt(dsp, 1000).size(), 1u) << id;
        EXPECT_EQ(frameAt(dsp, 1099).size(), 0u) << id;
        EXPECT_EQ(frameAt(dsp, 1100).size(), 1u) << id;
        EXPECT_EQ(frameAt(dsp, 1150).size(), 0u) << id;  // measured from 1100, the last forwarded
        EXPECT_EQ(frameAt(dsp, 1200).size(), 1u) << id;

        dsp.setInt("Refresh Rate", 4);  // unlimited
        frame_rig::settle(dsp);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(frameAt(dsp, 1200).size(), 1u) << id;

        dsp.setInt("Refresh Rate", 2);  // 4 per second
        frame_rig::settle(dsp);
        EXPECT_EQ(frameAt(dsp, 1449).size(), 0u) << id;
        dsp.setInt("Refresh Rate", 5);  // no such entry: 4 per second stays
        frame_rig::settle(dsp);
        dsp.setInt("Refresh Rate", -1);
        frame_rig::settle(dsp);
        EXPECT_EQ(frameAt(dsp, 1449).size(), 0u) << id;
        EXPECT_EQ(frameAt(dsp, 1450).size(), 1u) << id;
    }
}

TEST_F(AnalyserDspTest, TheRateStartsAtTheDefaultEntryAndElapsedTimeWraps) {
    DspOptions options;
    options.sendDefaults = false;  // the refresh pin never delivers a value
    DspInstance dsp(pack(), "SpAnalyzer", options);
    EXPECT_EQ(frameAt(dsp, 5000).size(), 1u);
    EXPECT_EQ(frameAt(dsp, 5999).size(), 0u);  // one frame per second
    EXPECT_EQ(frameAt(dsp, 6000).size(), 1u);

    // Across the 32-bit wrap of the millisecond count.
    EXPECT_EQ(frameAt(dsp, 0x70000000u).size(), 1u);
    EXPECT_EQ(frameAt(dsp, 0xE0000000u).size(), 1u);
    EXPECT_EQ(frameAt(dsp, 0xFFFFFF00u).size(), 1u);
    EXPECT_EQ(frameAt(dsp, 0x000002E7u).size(), 0u);  // 999 ms later
    EXPECT_EQ(frameAt(dsp, 0x000002E8u).size(), 1u);  // 1000 ms later
}

// The first frame goes out whenever it comes, and a pause of any length up
// to the 32-bit wrap ends with a forwarded frame: an analyser first fed, or
// left idle, 2^31 ms or more after the library's load drops nothing.
TEST_F(AnalyserDspTest, TheFirstFrameAndTheFrameAfterALongPauseGoOut) {
    const uint32_t firstTimes[] = {0u, 500u, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFC18u, 0xFFFFFFFFu};
    for (const uint32_t t : firstTimes) {
        DspInstance dsp(pack(), "SpAnalyzer");
        frame_rig::settle(dsp);  // 1 frame per second
        EXPECT_EQ(frameAt(dsp, t).size(), 1u) << "first at " << t;
        EXPECT_EQ(frameAt(dsp, t + 999u).size(), 0u) << "first at " << t;
        EXPECT_EQ(frameAt(dsp, t + 1000u).size(), 1u) << "first at " << t;
        const uint32_t resumed = t + 1000u + 0x80000000u;
        EXPECT_EQ(frameAt(dsp, resumed).size(), 1u) << "paused 2^31 ms after " << t;
        EXPECT_EQ(frameAt(dsp, resumed + 0xFFFFFC17u).size(), 1u) << "paused 2^32 - 1001 ms after " << resumed;
    }
}

TEST_F(AnalyserDspTest, ADroppedFrameLeavesTheOutputHoldingTheLastForwardedOne) {
    DspInstance dsp(pack(), "PhAnalyzer");
    frame_rig::settle(dsp);  // 1 frame per second
    DrivenClock::now() = 2000;
    const auto first = uniformFrame(256, 1.0f, 0.0f);
    ASSERT_EQ(frame_rig::sendFrame(dsp, "Spectrum In", first).size(), 1u);
    DrivenClock::now() = 2500;
    ASSERT_EQ(frame_rig::sendFrame(dsp, "Spectrum In", uniformFrame(512, 0.0f, 1.0f)).size(), 0u);
    dsp.events().sendOutputs(0);
    const auto sent = frame_rig::runBlock(dsp);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes, first);
}

// Whether a display created now draws the 40 kHz grid label: it does only
// at a sample rate of 80 kHz or more.
bool displayShows40k() {
    standin::GuiInstance gui(pack(), "SpAnalyzer", gmpi::REG_GUI_GFX);
    gui.assignBounds({0, 0, 2000, 200});
    auto context = standin::DrawContext::recorder({2000, 200});
    gui.draw(*context);
    return context->log().count("offscreen#") > 0 &&
           context->log().text().find("writeText \"40K\"") != std::string::npos;
}

TEST_F(AnalyserDspTest, WhichAnalyserPublishesTheSampleRateWhen) {
    using Step = void (*)(DspInstance&);
    const Step refreshOnly = [](DspInstance& dsp) { dsp.setInt("Refresh Rate", 2); };
    const Step badFrame = [](DspInstance& dsp) { dsp.setValue("Spectrum In", std::vector<uint8_t>(100, 0)); };
    const Step goodFrame = [](DspInstance& dsp) { dsp.setValue("Spectrum In", uniformFrame(256, 0.1f, 0.0f)); };
    struct Case {
        const char* id;
        float hostRate;
        Step step;
        bool published;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"PhAnalyzer", 96000.0f, refreshOnly, true},   // every call
        {"SpAnalyzer", 96000.0f, refreshOnly, false},  // only with a frame
        {"SpAnalyzer", 96000.0f, badFrame, true},      // before the size check
        {"SpAnalyzer", 96000.0f, goodFrame, true},
        {"PhAnalyzer", 0.0f, refreshOnly, false},      // never an unusable rate
        {"PhAnalyzer", -96000.0f, refreshOnly, false},
        {"PhAnalyzer", nan, refreshOnly, false},
        {"SpAnalyzer", inf, goodFrame, false},
    };
    for (const Case& c : cases) {
        publishSampleRate(44100.0f);
        ASSERT_FALSE(displayShows40k());
        DspOptions options;
        options.sampleRate = c.hostRate;
        options.sendDefaults = false;
        DspInstance dsp(pack(), c.id, options);
        c.step(dsp);
        dsp.run(16);
        EXPECT_EQ(displayShows40k(), c.published) << c.id << " at " << c.hostRate;
    }
}

TEST_F(AnalyserDspTest, NoHostAnswerPublishesNothing) {
    publishSampleRate(44100.0f);
    DspOptions options;
    options.sampleRate = 96000.0f;
    options.answersAudioHost = false;
    DspInstance dsp(pack(), "PhAnalyzer", options);
    dsp.setValue("Spectrum In", uniformFrame(256, 0.1f, 0.0f));
    dsp.run(16);
    EXPECT_FALSE(displayShows40k());
}

}  // namespace

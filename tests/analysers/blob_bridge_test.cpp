// The blob bridge: every blob the DSP side receives, an empty one included,
// goes out at its own block position; the GUI side mirrors the last
// non-empty blob, sending a new one twice and an unchanged one once.
#include "tests/analysers/analyser_rig.h"

namespace {

using namespace analyser_rig;
using standin::DspInstance;
using standin::GuiInstance;

TEST(BlobBridgeDsp, ForwardsEveryUpdatedBlobAtItsOwnPosition) {
    DspInstance dsp(pack(), "BlobDSP2GUI");
    frame_rig::settle(dsp);  // the first block's empty default is forwarded too
    const std::vector<uint8_t> odd = {1, 2, 3};  // not a frame: never looked at
    const std::vector<uint8_t> empty;
    dsp.setValue("Blob In", odd, 3);
    dsp.setValue("Blob In", empty, 40);
    const auto sent = frame_rig::runBlock(dsp, 64);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].pinIndex, dsp.pin("Blob Out"));
    EXPECT_EQ(sent[0].blockPosition, 3);
    EXPECT_EQ(sent[0].bytes, odd);
    EXPECT_EQ(sent[1].blockPosition, 40);
    EXPECT_TRUE(sent[1].bytes.empty());

    // The host's request for the outputs re-sends the value held; a block
    // that brings no blob sends nothing.
    dsp.events().sendOutputs(0);
    const auto requested = frame_rig::runBlock(dsp);
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_TRUE(requested[0].bytes.empty());
    EXPECT_TRUE(frame_rig::runBlock(dsp).empty());
}

TEST(BlobBridgeGui, MirrorsNonEmptyBlobsWithTheDoubleSend) {
    GuiInstance gui(pack(), "BlobDSP2GUI", gmpi::REG_GUI);
    auto& log = gui.host().fromGui;
    const std::vector<uint8_t> a = {9, 8, 7, 6}, b = {1};
    struct Step {
        const std::vector<uint8_t>* blob;
        size_t sends;
    };
    const std::vector<uint8_t> empty;
    const Step steps[] = {{&empty, 0}, {&a, 2}, {&a, 1}, {&empty, 0}, {&a, 1}, {&b, 2}};
    for (const Step& s : steps) {
        const size_t before = log.size();
        gui.send("Blob In", *s.blob);
        ASSERT_EQ(log.size() - before, s.sends) << "blob of " << s.blob->size() << " bytes";
        for (size_t i = before; i < log.size(); ++i) {
            EXPECT_EQ(log[i].pinIndex, gui.pin("Blob Out"));
            EXPECT_EQ(log[i].voice, 0);
        }
        if (s.sends) {
            EXPECT_EQ(gui.host().lastFromGui(gui.pin("Blob Out"))->bytes, *s.blob);
        }
    }
}

TEST(BlobBridgeGui, AMirrorValueFromTheHostChangesNothing) {
    GuiInstance gui(pack(), "BlobDSP2GUI", gmpi::REG_GUI);
    gui.setEcho(true);  // the host hands the mirror straight back
    const std::vector<uint8_t> a = {4, 5};
    gui.send("Blob In", a);
    EXPECT_EQ(gui.host().fromGui.size(), 2u);
}

}  // namespace

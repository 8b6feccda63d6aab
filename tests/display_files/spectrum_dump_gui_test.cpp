// The spectrum display's dump through the stand-in GUI host: the trigger
// writes the three files of the frame shown (the held one while held), and
// nothing without a frame or a name.
#include <cstring>

#include "tests/common/frame_rig.h"
#include "tests/display_files/display_fixture.h"

namespace display_files {
namespace {

using standin::GuiInstance;

constexpr int32_t FramePin = 0, HoldPin = 1, DumpTriggerPin = 16, DumpNamePin = 17;

class SpectrumDumpGuiTest : public TempFolderTest {
protected:
    std::vector<float> magnitudesIn(const std::string& wav) {
        const auto b = read(wav);
        std::vector<float> out;
        for (size_t at = 44; at + 8 <= b.size(); at += 8) {
            float m;
            std::memcpy(&m, &b[at], 4);
            out.push_back(m);
        }
        return out;
    }
};

TEST_F(SpectrumDumpGuiTest, TriggerDumpsTheFrameShown) {
    GuiInstance gui(pack(), "SpAnalyzer", gmpi::REG_GUI_GFX);
    const std::string base = file("dump");
    gui.sendBool(DumpTriggerPin, true);  // no name, no frame
    gui.sendText(DumpNamePin, utf16(base));
    gui.sendBool(DumpTriggerPin, true);  // no frame yet
    EXPECT_TRUE(fs::is_empty(dir));

    frame_rig::Bins first = frame_rig::zeroBins(256);
    first[2 * 4] = 0.75f;
    gui.send(FramePin, frame_rig::frameBytes(first));
    gui.sendBool(DumpTriggerPin, false);
    EXPECT_TRUE(fs::is_empty(dir));
    gui.sendBool(DumpTriggerPin, true);
    EXPECT_EQ(fs::file_size(base + ".wav"), 1076u);
    EXPECT_EQ(fs::file_size(base + "_IFFT.wav"), 1068u);
    EXPECT_TRUE(fs::exists(base + ".txt"));
    EXPECT_EQ(magnitudesIn(base + ".wav").at(4), 0.75f);

    // Held: later frames do not replace what is dumped.
    gui.sendBool(HoldPin, true);
    frame_rig::Bins second = frame_rig::zeroBins(256);
    second[2 * 9] = 0.5f;
    gui.send(FramePin, frame_rig::frameBytes(second));
    gui.sendBool(DumpTriggerPin, true);
    const auto held = magnitudesIn(base + ".wav");
    EXPECT_EQ(held.at(4), 0.75f);
    EXPECT_EQ(held.at(9), 0.0f);
}

}  // namespace
}  // namespace display_files

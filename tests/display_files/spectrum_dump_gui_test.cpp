// The spectrum display's dump through the stand-in GUI host: the trigger
// writes the three files of the frame shown (the held one while held),
// nothing without a frame or a name, and nothing destroyed by a dump that
// fails or meets a planted link or a FIFO.
#include <cstring>
#include <map>
#include <set>

#include "tests/common/frame_rig.h"
#include "tests/display_files/display_fixture.h"
#include "tests/display_files/file_faults.h"

namespace display_files {
namespace {

using standin::GuiInstance;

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
    gui.sendBool("Dump", true);  // no name, no frame
    gui.sendText("Dump Name", utf16(base));
    gui.sendBool("Dump", true);  // no frame yet
    EXPECT_TRUE(fs::is_empty(dir));

    frame_rig::Bins first = frame_rig::zeroBins(256);
    first[2 * 4] = 0.75f;
    gui.send("Spectrum In", frame_rig::frameBytes(first));
    gui.sendBool("Dump", false);
    EXPECT_TRUE(fs::is_empty(dir));
    gui.sendBool("Dump", true);
    EXPECT_EQ(fs::file_size(base + ".wav"), 1076u);
    EXPECT_EQ(fs::file_size(base + "_IFFT.wav"), 1068u);
    EXPECT_TRUE(fs::exists(base + ".txt"));
    EXPECT_EQ(magnitudesIn(base + ".wav").at(4), 0.75f);

    // Held: later frames do not replace what is dumped.
    gui.sendBool("Hold", true);
    frame_rig::Bins second = frame_rig::zeroBins(256);
    second[2 * 9] = 0.5f;
    gui.send("Spectrum In", frame_rig::frameBytes(second));
    gui.sendBool("Dump", true);
    const auto held = magnitudesIn(base + ".wav");
    EXPECT_EQ(held.at(4), 0.75f);
    EXPECT_EQ(held.at(9), 0.0f);
}

// A dump that fails part way (a file-size limit on a child process stands
// for a full disk): each earlier file it could not replace stays byte for
// byte, the files that fit are the new frame's, and no temporary file stays.
// An earlier version cut the listing mid-line and removed the WAV files.
TEST_F(SpectrumDumpGuiTest, FailedDumpLeavesEarlierFilesAsTheyWere) {
    const std::string base = file("dump");
    const std::set<std::string> names = {"dump.wav", "dump.txt", "dump_IFFT.wav"};
    for (long limit : {0L, 2048L}) {  // 2048: both WAV files fit (1076 and 1068 bytes), the listing does not
        SCOPED_TRACE(limit);
        GuiInstance gui(pack(), "SpAnalyzer", gmpi::REG_GUI_GFX);
        gui.sendText("Dump Name", utf16(base));
        frame_rig::Bins first = frame_rig::zeroBins(256);
        first[2 * 4] = 0.75f;
        gui.send("Spectrum In", frame_rig::frameBytes(first));
        gui.sendBool("Dump", true);
        std::map<std::string, std::vector<uint8_t>> earlier;
        for (const auto& name : names) earlier[name] = read(file(name));
        ASSERT_EQ(earlier["dump.wav"].size(), 1076u);

        frame_rig::Bins second = frame_rig::zeroBins(256);
        second[2 * 9] = 0.5f;
        gui.send("Spectrum In", frame_rig::frameBytes(second));
        EXPECT_EQ(file_faults::inChild([&] { gui.sendBool("Dump", true); return 0; }, limit), 0);
        EXPECT_EQ(read(base + ".txt"), earlier["dump.txt"]);
        if (limit == 0) {
            EXPECT_EQ(read(base + ".wav"), earlier["dump.wav"]);
            EXPECT_EQ(read(base + "_IFFT.wav"), earlier["dump_IFFT.wav"]);
        } else {
            EXPECT_EQ(magnitudesIn(base + ".wav").at(9), 0.5f);
            EXPECT_EQ(fs::file_size(base + "_IFFT.wav"), 1068u);
        }
        EXPECT_EQ(file_faults::namesIn(dir), names);
    }
}

// Links planted at the dump's names are refused: the links and what they
// point at stay. A FIFO at a name is skipped without waiting.
TEST_F(SpectrumDumpGuiTest, DumpFollowsNoLinkAndSkipsAFifo) {
    const std::vector<uint8_t> victim = {'k', 'e', 'p', 't'};
    fs::create_directories(dir / "elsewhere");
    write(file("elsewhere/victim"), victim);
    fs::create_symlink(dir / "elsewhere" / "victim", dir / "dump.txt");
    fs::create_symlink(dir / "elsewhere" / "victim", dir / "dump.wav");
    const file_faults::HeldFifo fifo(dir / "dump_IFFT.wav");
    ASSERT_TRUE(fifo.ok());

    GuiInstance gui(pack(), "SpAnalyzer", gmpi::REG_GUI_GFX);
    gui.sendText("Dump Name", utf16(file("dump")));
    gui.send("Spectrum In", frame_rig::frameBytes(frame_rig::zeroBins(256)));
    EXPECT_EQ(file_faults::inChild([&] { gui.sendBool("Dump", true); return 0; }), 0);
    EXPECT_EQ(read(file("elsewhere/victim")), victim);
    for (const char* link : {"dump.txt", "dump.wav"}) {
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
        EXPECT_EQ(fs::read_symlink(dir / link), dir / "elsewhere" / "victim") << link;
    }
    EXPECT_EQ(file_faults::namesIn(dir / "elsewhere"), std::set<std::string>{"victim"});
    EXPECT_TRUE(fifo.take().empty());
    EXPECT_TRUE(fs::is_fifo(dir / "dump_IFFT.wav"));
    EXPECT_EQ(file_faults::namesIn(dir), (std::set<std::string>{"elsewhere", "dump.txt", "dump.wav", "dump_IFFT.wav"}));
}

}  // namespace
}  // namespace display_files

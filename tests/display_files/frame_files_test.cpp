// FrameSaver and FrameLoader through the stand-in GUI host: save -> load
// round trips byte for byte, the frame-file size rule, the loader's double
// send, and the failures (no name, unwritable paths, a disk that fills up,
// names that are not a regular file's, links, files of wrong lengths, random
// bytes): nothing sent or claimed that was not done, nothing destroyed.
#include <cstdlib>
#include <random>
#include <set>

#include "tests/common/frame_rig.h"
#include "tests/display_files/display_fixture.h"
#include "tests/display_files/file_faults.h"

namespace display_files {
namespace {

using standin::GuiInstance;

using frame_rig::randomBytes;

class FrameFilesTest : public TempFolderTest {
protected:
    // The frame records the loader sent, in order.
    static std::vector<std::vector<uint8_t>> framesSent(GuiInstance& gui) {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& r : gui.host().fromGui)
            if (r.pinIndex == gui.pin("Spectrum")) out.push_back(r.bytes);
        return out;
    }
    void save(GuiInstance& saver, const std::vector<uint8_t>& frame, const std::string& name) {
        saver.sendText("File Name", utf16(name));
        saver.send("Spectrum", frame);
        saver.sendBool("Save", true);
    }
};

TEST_F(FrameFilesTest, SavedFramesLoadBackByteForByte) {
    for (int n : {256, 1024, 16384}) {
        SCOPED_TRACE(n);
        GuiInstance saver(pack(), "FrameSaver", gmpi::REG_GUI);
        GuiInstance loader(pack(), "FrameLoader", gmpi::REG_GUI);
        const auto frame = frame_rig::frameBytes(frame_rig::randomBins(n, 7));
        const std::string name = file("frame_" + std::to_string(n) + ".bin");
        save(saver, frame, name);
        EXPECT_EQ(read(name), frame);
        EXPECT_EQ(read(name).size(), size_t(8 * (n / 2 + 1)));
        EXPECT_TRUE(saver.host().fromGui.empty());

        loader.sendText("File Name", utf16(name));
        loader.sendBool("Load", true);
        const auto sent = framesSent(loader);
        ASSERT_EQ(sent.size(), 2u);  // taken and sent, then sent again
        EXPECT_EQ(sent[0], frame);
        EXPECT_EQ(sent[1], frame);
        // The same file again: pin 0 already holds it, so one send.
        loader.sendBool("Load", true);
        EXPECT_EQ(framesSent(loader).size(), 3u);
        // false does nothing.
        loader.sendBool("Load", false);
        EXPECT_EQ(framesSent(loader).size(), 3u);
    }
}

TEST_F(FrameFilesTest, SaverKeepsOnlyFramesOfFrameFileSize) {
    GuiInstance saver(pack(), "FrameSaver", gmpi::REG_GUI);
    const std::string name = file("kept.bin");
    saver.sendText("File Name", utf16(name));
    saver.sendBool("Save", true);  // nothing kept yet
    EXPECT_FALSE(fs::exists(name));

    const auto good = frame_rig::frameBytes(frame_rig::randomBins(256, 1));
    saver.send("Spectrum", good);
    for (size_t bad : {size_t(0), size_t(1033), size_t(1040), size_t(1024), size_t(131080), size_t(65551)})
        saver.send("Spectrum", randomBytes(bad, uint32_t(bad)));
    saver.sendBool("Save", true);
    EXPECT_EQ(read(name), good);
    // Every further true writes the kept frame again.
    fs::remove(name);
    saver.sendBool("Save", true);
    EXPECT_EQ(read(name), good);
}

TEST_F(FrameFilesTest, LoaderRefusesEveryWrongLength) {
    GuiInstance loader(pack(), "FrameLoader", gmpi::REG_GUI);
    const std::string name = file("in.bin");
    loader.sendText("File Name", utf16(name));
    for (size_t length : {size_t(0), size_t(8), size_t(1024), size_t(1031), size_t(1033), size_t(1040),
                          size_t(2048), size_t(65543), size_t(65545), size_t(65552), size_t(131080)}) {
        SCOPED_TRACE(length);
        write(name, randomBytes(length, uint32_t(length)));
        loader.sendBool("Load", true);
        EXPECT_TRUE(framesSent(loader).empty());
    }
    for (size_t length : {size_t(1032), size_t(65544)}) {
        SCOPED_TRACE(length);
        const auto bytes = randomBytes(length, 99);  // any bytes of a frame's length are a frame
        write(name, bytes);
        loader.sendBool("Load", true);
        const auto sent = framesSent(loader);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), bytes);
    }
}

TEST_F(FrameFilesTest, NamesAndPathsThatCannotWork) {
    GuiInstance saver(pack(), "FrameSaver", gmpi::REG_GUI);
    GuiInstance loader(pack(), "FrameLoader", gmpi::REG_GUI);
    const auto frame = frame_rig::frameBytes(frame_rig::randomBins(512, 3));
    saver.send("Spectrum", frame);

    // No name: neither touches the file system.
    saver.sendBool("Save", true);
    loader.sendBool("Load", true);
    EXPECT_TRUE(fs::is_empty(dir));

    for (const std::string& bad : {file("missing/f.bin"), dir.string(), std::string(5000, 'x')}) {
        saver.sendText("File Name", utf16(bad));
        saver.sendBool("Save", true);
        loader.sendText("File Name", utf16(bad));
        loader.sendBool("Load", true);
    }
    EXPECT_TRUE(framesSent(loader).empty());
    EXPECT_TRUE(fs::is_empty(dir));
}

// A save that fails part way (a file-size limit on a child process stands
// for a full disk) leaves the earlier file byte for byte and no temporary
// file; the same save within the limit replaces it.
TEST_F(FrameFilesTest, FailedSaveLeavesTheExistingFileAsItWas) {
    const auto earlier = frame_rig::frameBytes(frame_rig::randomBins(256, 21));
    const auto frame = frame_rig::frameBytes(frame_rig::randomBins(16384, 22));  // 65544 bytes
    const std::string name = file("kept.bin");
    for (long limit : {0L, 4096L, 65543L, 65544L}) {
        SCOPED_TRACE(limit);
        write(name, earlier);
        GuiInstance saver(pack(), "FrameSaver", gmpi::REG_GUI);
        saver.sendText("File Name", utf16(name));
        saver.send("Spectrum", frame);
        EXPECT_EQ(file_faults::inChild([&] { saver.sendBool("Save", true); return 0; }, limit), 0);
        EXPECT_EQ(read(name), limit >= 65544 ? frame : earlier);
        EXPECT_EQ(file_faults::namesIn(dir), std::set<std::string>{"kept.bin"});
    }
    // The folder removed under a saver that wrote there: the next save fails
    // and creates nothing, the folder included.
    const fs::path sub = dir / "sub";
    fs::create_directories(sub);
    GuiInstance saver(pack(), "FrameSaver", gmpi::REG_GUI);
    save(saver, frame, (sub / "f.bin").string());
    EXPECT_EQ(read((sub / "f.bin").string()), frame);
    fs::remove_all(sub);
    saver.sendBool("Save", true);
    EXPECT_FALSE(fs::exists(sub));
}

// A read-only file is replaced only where this process may write it: never
// by the Windows build (the read-only attribute), elsewhere as its
// permissions say (root may write it, as it could open it for writing).
TEST_F(FrameFilesTest, ReadOnlyFileIsReplacedOnlyWhereItMayBeWritten) {
    const auto earlier = frame_rig::frameBytes(frame_rig::randomBins(256, 24));
    const auto frame = frame_rig::frameBytes(frame_rig::randomBins(512, 25));
    const std::string name = file("read_only.bin");
    write(name, earlier);
    fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const char* windowsDlls = std::getenv("QSM_WIN32_DLL_DIR");
    const bool mayWrite = !(windowsDlls && *windowsDlls) && access(name.c_str(), W_OK) == 0;
    GuiInstance saver(pack(), "FrameSaver", gmpi::REG_GUI);
    save(saver, frame, name);
    EXPECT_EQ(read(name), mayWrite ? frame : earlier);
    EXPECT_EQ(file_faults::namesIn(dir), std::set<std::string>{"read_only.bin"});
}

// Names that are not a regular file's: nothing is opened for writing or read
// from them, nothing waits, nothing is sent, and they stay what they were.
// A symbolic link at the saver's name is refused: the link and what it
// points at stay, and a link to a missing file creates nothing there.
TEST_F(FrameFilesTest, TargetsThatAreNotRegularFiles) {
    const auto frame = frame_rig::frameBytes(frame_rig::randomBins(256, 23));
    GuiInstance saver(pack(), "FrameSaver", gmpi::REG_GUI);
    GuiInstance loader(pack(), "FrameLoader", gmpi::REG_GUI);
    saver.send("Spectrum", frame);
    auto saveTo = [&](const std::string& name) {
        saver.sendText("File Name", utf16(name));
        return file_faults::inChild([&] { saver.sendBool("Save", true); return 0; });
    };
    // The loader's sends, counted in the child that loads.
    auto loadFrom = [&](const std::string& name) {
        loader.sendText("File Name", utf16(name));
        return file_faults::inChild([&] {
            loader.sendBool("Load", true);
            return int(framesSent(loader).size());
        });
    };

    {  // A FIFO that holds a whole frame and has a writer: the old loader read it and then waited for ever.
        const file_faults::HeldFifo fifo(dir / "fifo.bin");
        ASSERT_TRUE(fifo.ok());
        ASSERT_TRUE(fifo.put(frame));
        EXPECT_EQ(loadFrom(file("fifo.bin")), 0);
        EXPECT_EQ(fifo.take(), frame);  // not a byte read
        EXPECT_EQ(saveTo(file("fifo.bin")), 0);
        EXPECT_TRUE(fifo.take().empty());  // not a byte written
        EXPECT_TRUE(fs::is_fifo(dir / "fifo.bin"));
    }
    {
        const file_faults::BoundSocket socket(dir / "socket.bin");
        ASSERT_TRUE(socket.ok());
        EXPECT_EQ(loadFrom(file("socket.bin")), 0);
        EXPECT_EQ(saveTo(file("socket.bin")), 0);
        EXPECT_TRUE(fs::is_socket(dir / "socket.bin"));
    }
    // A folder named like a frame file, holding a file.
    fs::create_directories(dir / "folder.bin");
    write(file("folder.bin/inside"), frame);
    EXPECT_EQ(loadFrom(file("folder.bin")), 0);
    EXPECT_EQ(saveTo(file("folder.bin")), 0);
    EXPECT_EQ(read(file("folder.bin/inside")), frame);

    // Planted links to a file elsewhere and to a missing one.
    fs::create_directories(dir / "elsewhere");
    const std::vector<uint8_t> victim = {'k', 'e', 'p', 't'};
    write(file("elsewhere/victim"), victim);
    fs::create_symlink(dir / "elsewhere" / "victim", dir / "link.bin");
    fs::create_symlink(dir / "elsewhere" / "missing", dir / "dangling.bin");
    for (const char* link : {"link.bin", "dangling.bin"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(saveTo(file(link)), 0);
        EXPECT_TRUE(fs::is_symlink(dir / link));
    }
    EXPECT_EQ(fs::read_symlink(dir / "link.bin"), dir / "elsewhere" / "victim");
    EXPECT_EQ(fs::read_symlink(dir / "dangling.bin"), dir / "elsewhere" / "missing");
    EXPECT_EQ(read(file("elsewhere/victim")), victim);

    EXPECT_EQ(file_faults::namesIn(dir), (std::set<std::string>{"fifo.bin", "socket.bin", "folder.bin", "elsewhere",
                                                               "link.bin", "dangling.bin"}));
    EXPECT_EQ(file_faults::namesIn(dir / "elsewhere"), std::set<std::string>{"victim"});
}

TEST_F(FrameFilesTest, NonAsciiNamesReachTheFileSystemIntact) {
    GuiInstance saver(pack(), "FrameSaver", gmpi::REG_GUI);
    GuiInstance loader(pack(), "FrameLoader", gmpi::REG_GUI);
    const auto frame = frame_rig::frameBytes(frame_rig::randomBins(256, 5));
    std::u16string name = utf16(dir.string() + "/");
    name += u"Spektrum_\u00fc\u97f3\U0001F3B5.bin";
    saver.sendText("File Name", name);
    saver.send("Spectrum", frame);
    saver.sendBool("Save", true);
    EXPECT_EQ(read((dir / fs::u8path("Spektrum_\xC3\xBC\xE9\x9F\xB3\xF0\x9F\x8E\xB5.bin")).string()), frame);
    loader.sendText("File Name", name);
    loader.sendBool("Load", true);
    ASSERT_EQ(framesSent(loader).size(), 2u);
    EXPECT_EQ(framesSent(loader)[0], frame);
}

TEST_F(FrameFilesTest, EchoingHostGetsTheSameSends) {
    GuiInstance loader(pack(), "FrameLoader", gmpi::REG_GUI);
    loader.setEcho(true);
    const auto frame = frame_rig::frameBytes(frame_rig::randomBins(256, 11));
    const std::string name = file("echo.bin");
    write(name, frame);
    loader.sendText("File Name", utf16(name));
    loader.sendBool("Load", true);
    EXPECT_EQ(framesSent(loader).size(), 2u);
}

}  // namespace
}  // namespace display_files

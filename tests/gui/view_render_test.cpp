// qsm-host run as a program: a patch's view drawn into a PNG after the run,
// with the last frame of a DSP output delivered to the GUI; read back with
// libpng.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/built_libraries.h"
#include "tests/common/png_file.h"

namespace {

namespace fs = std::filesystem;

using png_file::Image;
using png_file::readPng;

class ViewRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep each test's directory apart from other tests and
        // from other runs of this binary.
        dir = fs::temp_directory_path() / ("qsm-view-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    // Removes everything the test made, including out/probe.png and err.txt.
    void TearDown() override { fs::remove_all(dir); }

    // Runs qsm-host patchrun on the patch text; returns the exit code and
    // keeps standard error in `err`.
    int run(const std::string& patch) {
        const fs::path file = dir / "patch.json";
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
        // before the command reads the file.
        std::ofstream(file) << patch;
        // Standard error goes to err.txt and standard output is discarded. The output directory
        // given with --out is where the view's PNG is written.
        const std::string command = std::string(standin::builtLibrary("qsm-host")) + " patchrun " + file.string() +
                                    " --quiet --out " + (dir / "out").string() + " 2>" + (dir / "err.txt").string() +
                                    " >/dev/null";
        // std::system returns a wait status, not the exit code, so it has to be decoded below.
        const int status = std::system(command.c_str());
        // The whole of err.txt is read into err so that failed assertions can print it and tests
        // can search it for messages.
        std::ifstream e(dir / "err.txt");
        err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
        // A run killed by a signal gives -1, so a test expecting 0 or 1 fails.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Builds one view object: ProbeView from the GuiProbe library, 200x100, saved as probe.png.
    // The pins text is spliced in as the body of "pins", so it must be comma-separated "key":
    // value pairs without braces.
    static std::string view(const std::string& pins) {
        return std::string(R"({"gui": "ProbeView", "library": ")") + standin::builtLibrary("GuiProbe") +
               R"(", "png": "probe.png", "width": 200, "height": 100, "pins": {)" + pins + "}}";
    }

    fs::path dir;
    std::string err;
};

// This fragment has no braces. Callers open it with "{" and append a "views" entry: 8192 samples
// of a 1000 Hz sine into an Audio2FFT module named fft.
const char* const kModules =
    R"("samples": 8192, "modules": [{"name": "fft", "module": "Audio2FFT"}],
       "inputs": [{"to": "fft.Audio In", "signal": {"type": "sine", "frequency": 1000}}])";

// True only when the four bytes at p are exactly 255, 0, 255 and 255. Any other value in any byte
// gives false.
bool isMagenta(const uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 255 && p[3] == 255; }

TEST_F(ViewRenderTest, TheLastFrameOfTheRunReachesTheView) {
    // Pin 1 is wired to the FFT's spectrum output, which is the frame source, and pin 0 gets a
    // constant float.
    ASSERT_EQ(run(std::string("{") + kModules + R"(, "views": [)" +
                  view(R"("1": "fft.Spectrum Out", "0": {"float": 0.5})") + "]}"),
              0)
        << err;
    const Image img = readPng((dir / "out" / "probe.png").string());
    // The PNG must take its size from the view's width and height fields.
    ASSERT_EQ(img.width, 200);
    ASSERT_EQ(img.height, 100);
    EXPECT_TRUE(isMagenta(img.at(180, 80)));  // drawn only while a frame is held
    EXPECT_EQ(img.at(20, 20)[0], 255);        // and the rest of the picture
}

TEST_F(ViewRenderTest, WithoutAFrameTheMarkIsNotDrawn) {
    // Only pin 0 is set, so no DSP output is wired to the view and no frame reaches it.
    ASSERT_EQ(run(std::string("{") + kModules + R"(, "views": [)" + view(R"("0": {"float": 0.5})") + "]}"), 0) << err;
    const Image img = readPng((dir / "out" / "probe.png").string());
    ASSERT_EQ(img.width, 200);
    EXPECT_FALSE(isMagenta(img.at(180, 80)));
}

TEST_F(ViewRenderTest, BadViewsGetAOneLineError) {
    const struct {
        const char* views;
        const char* message;
    } cases[] = {
        {R"([{"png": "x.png"}])", "give \"gui\""},
        {R"([{"module": "nope"}])", "no module named"},
        {R"([{"gui": "ProbeView", "width": 0}])", "\"width\" takes 1 to 8192 pixels"},
        {R"([{"gui": "ProbeView", "pins": {"x": 1}}])", "is not an index"},
        {R"([{"gui": "ProbeView", "pins": {"0": 1.5}}])", "a GUI pin takes"},
        {R"([{"gui": "ProbeView", "pins": {"0": {"int": 1.5}}}])", "bad value"},
        {R"([{"gui": "ProbeView", "pins": {"0": "fft.Audio In"}}])", "is not an output"},
    };
    for (const auto& c : cases) {
        // The views text is inserted raw, so the malformed cases reach the host's own checks. Each
        // one must make the run exit with 1.
        EXPECT_EQ(run(std::string("{") + kModules + R"(, "views": )" + c.views + "}"), 1) << c.views;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.views << ": " << err;
        // The find must return position 0, so the prefix is the first thing on standard error.
        EXPECT_EQ(err.find("qsm-host: error: "), 0u) << err;
    }
    // A GUI id the library does not have.
    EXPECT_EQ(run(std::string("{") + kModules + R"(, "views": [{"gui": "NoSuchView", "library": ")" +
                  standin::builtLibrary("GuiProbe") + R"("}]})"),
              1);
    EXPECT_NE(err.find("NoSuchView"), std::string::npos) << err;
}

}  // namespace

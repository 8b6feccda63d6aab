// Where an armed Dbg writes when QSM_DUMP_DIR is not set: each platform's
// default. The Linux build writes in the temporary folder (TMPDIR); the
// Windows build writes in drive E's current folder, "E:" and the name with
// no separator. The PE loader's file stand-ins take "E:Debug_IFFT.wav" as a
// relative name, so in the DLL run the files land in the working folder,
// here the test's own, under those literal names.
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "tests/common/frame_rig.h"
#include "tests/display_files/display_fixture.h"

namespace display_files {
namespace {

// Sets an environment variable (or unsets it, given null) and the working
// folder for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) had_ = true, old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedVariable() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~ScopedWorkingFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

using DumpLocationTest = TempFolderTest;

TEST_F(DumpLocationTest, WithoutTheVariableTheDumpGoesToThePlatformsDefault) {
    {
        const ScopedVariable noDumpDir("QSM_DUMP_DIR", nullptr);
        const ScopedVariable tmp("TMPDIR", dir.string().c_str());
        const ScopedWorkingFolder cwd(dir);
        standin::DspInstance dbg(frame_rig::pack(), "Dbg");
        dbg.run(16);
        dbg.setBool("Dump", true);  // arm
        dbg.setValue("Spectrum In", frame_rig::frameBytes(frame_rig::randomBins(256, 3)));
        dbg.run(16);
    }
    const std::string prefix = loadedTheDll() ? "E:" : "";
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, (std::set<std::string>{prefix + "Debug_IFFT.wav", prefix + "Debug_SpectrumList.txt",
                                            prefix + "Debug_SpectrumPlot.wav"}));
}

}  // namespace
}  // namespace display_files

// The listing of a Windows build: the DLL exports none, so a library loaded
// as its Windows build is listed by its Linux build, and each listed class
// must be one the DLL's own factory creates. Shown with the GUI probe
// library's two builds, and with a DLL that is not the listed library's
// (the probe DLL under the spectral pack's name), in a folder of the test's
// own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "host/core/built_libraries.h"
#include "host/factory/registered_modules.h"
#include "host/pe/windows_build.h"

namespace {

namespace fs = std::filesystem;

class WindowsListing : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qsm_windows_listing_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        setenv(pe::kWin32DllDirVariable, dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv(pe::kWin32DllDirVariable);
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST_F(WindowsListing, TheLinuxBuildListsAndTheDllConfirmsEachClass) {
    fs::copy_file(QSM_GUIPROBE_DLL, dir / "GuiProbe.dll");
    const standin::FactoryLibrary dll(standin::builtLibrary("GuiProbe"));
    ASSERT_EQ(dll.path(), (dir / "GuiProbe.dll").string());
    const auto listed = standin::listRegisteredModules(dll);

    unsetenv(pe::kWin32DllDirVariable);
    const standin::FactoryLibrary so(standin::builtLibrary("GuiProbe"));
    ASSERT_EQ(so.path(), standin::builtLibrary("GuiProbe"));
    const auto own = standin::listRegisteredModules(so);
    ASSERT_EQ(listed.size(), own.size());
    ASSERT_GE(listed.size(), 5u);
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(listed[i].id, own[i].id);
        EXPECT_EQ(listed[i].subtype, own[i].subtype);
    }
}

TEST_F(WindowsListing, ADllMissingAListedClassIsRefusedByName) {
    fs::copy_file(QSM_GUIPROBE_DLL, dir / "QuorinSpectralModules.dll");
    const standin::FactoryLibrary dll(standin::builtLibrary("QuorinSpectralModules"));
    try {
        standin::listRegisteredModules(dll);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("QuorinSpectralModules.dll\" does not create \""), std::string::npos) << what;
        EXPECT_NE(what.find("which its Linux build lists"), std::string::npos) << what;
    }
}

}  // namespace

/*
 * Gives each test its own empty folder under the system temporary folder and removes it
 * afterwards, with helpers that read and write whole files byte for byte there. pack() loads the
 * built module library once and shares it among all tests.
 */
#pragma once
// The spectral pack's file and converter modules through the stand-in host,
// each test in its own temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/built_libraries.h"
#include "host/factory_gui/gui_instance.h"
#include "plugin_framework/wire/result_codes.h"
#if defined(QSM_PE_LOADER)
#include "host/pe/windows_build.h"
#endif

namespace display_files {

namespace fs = std::filesystem;

inline standin::FactoryLibrary& pack() {
    // A function-local static: the library is loaded on the first call and the same object is
    // returned afterwards.
    static standin::FactoryLibrary lib(standin::builtLibrary("QuorinSpectralModules"));
    return lib;
}

// True in the win32.* runs, where the pack is the Windows DLL under the PE loader.
inline bool loadedTheDll() {
#if defined(QSM_PE_LOADER)
    return pe::isWindowsLibrary(pack().path());
#else
    return false;
#endif
}

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps two test processes running the same test from sharing a folder.
        dir = fs::temp_directory_path() / (std::string("qsm_") + info->test_suite_name() + "_" + info->name() + "_" +
                                                  std::to_string(getpid()));
        // Clears anything left from an earlier run under this name, so each test starts with an
        // empty folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string& name) const { return (dir / name).string(); }
    static std::u16string utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
    static std::vector<uint8_t> read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        // A missing or unreadable file yields an empty vector, since the failed stream gives an
        // empty range.
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static void write(const std::string& name, const std::vector<uint8_t>& bytes) {
        // Creates the file or truncates an existing one.
        std::ofstream out(name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    fs::path dir;
};

}  // namespace display_files

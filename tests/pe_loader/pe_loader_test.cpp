// The PE loader against test-only Windows DLLs built by mingw-w64 and the
// toolchain's own runtime DLL: exports, conventions, relocations (a second
// copy of a DLL cannot have its preferred base), TLS callbacks, the entry
// point, thread-local data, exceptions inside the DLL, and the failures a
// load must report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/pe/call_frames.h"
#include "host/pe/pe_image.h"
#include "host/pe/stand_ins.h"
#include "host/pe/windows_build.h"
#include "tests/common/temp_folder.h"

// The probe DLL's object of two interfaces (probe_dll.cpp), as the host sees
// it (outside the anonymous namespace: the compiler must not take it for a
// class that nothing here implements).
struct PhaseSecond {
    virtual int __attribute__((stdcall)) second(int a) = 0;
    virtual int __attribute__((stdcall)) throwing(int a) = 0;
};

namespace {

std::string probe(const char* name) { return std::string(QSM_PROBE_DLL_DIR) + "/" + name; }

std::unique_ptr<pe::Image> mustLoad(const std::string& path) {
    std::string error;
    auto image = pe::Image::load(path, &error);
    EXPECT_TRUE(image) << error;
    return image;
}

template <typename F>
F exported(const pe::Image& image, const char* name) {
    void* address = image.symbol(name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<F>(address);
}

std::vector<int> g_log;
void logEvent(int event) { g_log.push_back(event); }

TEST(PeLoader, ExportsCallAcrossBothConventions) {
    auto image = mustLoad(probe("probe.dll"));
    ASSERT_TRUE(image);
    auto add = exported<int(__attribute__((stdcall)) *)(int, int)>(*image, "probe_add");
    auto scale = exported<double(__attribute__((stdcall)) *)(double, float)>(*image, "probe_scale");
    // A stdcall mismatch moves the stack by 8 bytes per call; many calls in a
    // row would not survive it.
    int sum = 0;
    for (int i = 0; i < 1000; ++i) sum = add(sum, i);
    EXPECT_EQ(sum, 499500);
    EXPECT_DOUBLE_EQ(scale(3.0, 0.25f), 1.25);
    EXPECT_EQ(image->symbol("probe_absent"), nullptr);
    EXPECT_EQ(image->symbol("DllMain"), nullptr);
}

// Sets a call misalignment for its life, then 0 again.
struct Misaligned {
    explicit Misaligned(uint32_t bytes) { EXPECT_TRUE(pe::setCallMisalignment(bytes)); }
    ~Misaligned() { pe::setCallMisalignment(0); }
};

TEST(PeLoaderCallFrames, HostCallsArriveAtTheSetMisalignment) {
    std::unique_ptr<pe::Image> image;
    {
        Misaligned loadedWith(4);
        image = mustLoad(probe("probe.dll"));
    }
    ASSERT_TRUE(image);
    EXPECT_GT(image->callFrameCount(), 3u);
    using Stdcall = unsigned long long(__attribute__((stdcall)) *)(int, int);
    using Cdecl = unsigned long long (*)(int, int);
    using Thiscall = unsigned long long(__attribute__((thiscall)) *)(void*, int);
    auto table = exported<const void* const* (*)()>(*image, "probe_phase_table")();
    auto object = exported<PhaseSecond* (*)()>(*image, "probe_phase_object")();
    auto innerThrow = exported<int (*)()>(*image, "probe_inner_throw");
    struct Way { const char* name; Stdcall stdcallFn; Cdecl cdeclFn; Thiscall thiscallFn; };
    const Way ways[] = {
        {"exports", exported<Stdcall>(*image, "probe_phase_stdcall"), exported<Cdecl>(*image, "probe_phase_cdecl"), nullptr},
        {"a table in read-only data", reinterpret_cast<Stdcall>(table[0]), reinterpret_cast<Cdecl>(table[1]),
         reinterpret_cast<Thiscall>(table[2])},
    };
    int self = 0;
    int alignedReading = 0;
    for (uint32_t bytes : {0u, 4u, 8u, 12u}) {
        Misaligned now(bytes);
        for (const Way& way : ways) {
            // Many calls in a row: a frame that gave back the wrong stack
            // would not survive them.
            for (int i = 0; i < 100; ++i) {
                const unsigned long long s = way.stdcallFn(i, 7);
                ASSERT_EQ(s & 0xFFFFFFFF, bytes) << way.name << ", stdcall";
                ASSERT_EQ(int(s >> 32), i + 7) << way.name << ", stdcall";
                const unsigned long long c = way.cdeclFn(i, 9);
                ASSERT_EQ(c & 0xFFFFFFFF, bytes) << way.name << ", cdecl";
                ASSERT_EQ(int(c >> 32), i + 9) << way.name << ", cdecl";
                if (way.thiscallFn) {
                    const unsigned long long t = way.thiscallFn(&self, i);
                    ASSERT_EQ(t & 0xFFFFFFFF, bytes) << way.name << ", thiscall";
                    ASSERT_EQ(uint32_t(t >> 32), uint32_t(reinterpret_cast<uintptr_t>(&self)) + uint32_t(i))
                        << way.name << ", thiscall";
                }
            }
        }
        // A compiled method of an object's second interface, reached through
        // the compiler's this-adjusting stub: its reading (from where its
        // argument lies, which its own code decides) moves with the setting.
        const int reading = object->second(3) - 48;
        if (bytes == 0) alignedReading = reading;
        EXPECT_EQ((reading - alignedReading + 16) % 16, int(bytes));
        // The DLL's own calls through its tables go on unchanged: a throw out
        // of a method reached so unwinds to the DLL's catch.
        EXPECT_EQ(innerThrow(), -1) << bytes;
    }
    EXPECT_FALSE(pe::setCallMisalignment(6));
    EXPECT_FALSE(pe::setCallMisalignment(16));
}

// The loader's own calls, the entry point and the TLS callbacks (through which
// the DLL's static initialisers run), come at the set misalignment too: where
// their argument lies at the attach moves with the setting.
TEST(PeLoaderCallFrames, EntryPointAndTlsCallbackAttachAtTheSetMisalignment) {
    int aligned = 0;
    for (uint32_t bytes : {0u, 4u, 8u, 12u}) {
        Misaligned loadedWith(bytes);
        auto image = mustLoad(probe("probe.dll"));
        ASSERT_TRUE(image);
        ASSERT_EQ(exported<int (*)()>(*image, "probe_attaches")(), 11);
        const int phases = exported<int (*)()>(*image, "probe_attach_phases")();
        if (bytes == 0) aligned = phases;
        for (const auto& [name, shift] : {std::pair{"entry point", 0}, std::pair{"TLS callback", 4}}) {
            const int moved = ((phases >> shift & 15) - (aligned >> shift & 15) + 16) % 16;
            EXPECT_EQ(moved, int(bytes)) << name;
        }
    }
}

TEST(PeLoaderCallFrames, ImagesLoadedWithoutAMisalignmentAreCalledDirectly) {
    ASSERT_EQ(pe::callMisalignment(), 0u);
    auto image = mustLoad(probe("probe.dll"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->callFrameCount(), 0u);
    auto table = exported<const void* const* (*)()>(*image, "probe_phase_table")();
    EXPECT_EQ(table[1], image->symbol("probe_phase_cdecl"));
}

// The misalignment a run sets through the environment (the win32.misaligned*
// runs of the suites) is the one the loader uses.
TEST(PeLoaderCallFrames, MisalignmentFromTheEnvironment) {
    const char* text = std::getenv(pe::kCallMisalignmentVariable);
    if (!text) GTEST_SKIP() << pe::kCallMisalignmentVariable << " is not set";
    EXPECT_EQ(pe::callMisalignment(), uint32_t(std::atoi(text)));
    EXPECT_NE(pe::callMisalignment(), 0u);
}

TEST(PeLoader, OwnModuleHandleAndWindowClassStandIns) {
    auto image = mustLoad(probe("probe.dll"));
    ASSERT_TRUE(image);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(exported<void* (*)()>(*image, "probe_own_module")()), image->base());
    // Registered once (a second registration fails), a window of the class
    // created and destroyed, unregistered once.
    EXPECT_EQ(exported<int (*)()>(*image, "probe_window_class")(), 10110);
}

TEST(PeLoader, EntryPointAndTlsCallbackSeeAttachAndDetach) {
    g_log.clear();
    {
        auto image = mustLoad(probe("probe.dll"));
        ASSERT_TRUE(image);
        EXPECT_EQ(exported<int (*)()>(*image, "probe_attaches")(), 11);  // one attach each
        exported<void (*)(void (*)(int))>(*image, "probe_set_log")(logEvent);
        EXPECT_TRUE(g_log.empty());
    }
    // Both saw the detach at unload; the TLS callbacks run before the entry point.
    EXPECT_EQ(g_log, (std::vector<int>{2, 1}));
}

std::string g_debugText;
void collectDebugText(const char* text) { g_debugText += text; }

TEST(PeLoader, DebuggerOutputReachesTheHostsSink) {
    auto image = mustLoad(probe("probe.dll"));
    ASSERT_TRUE(image);
    g_debugText.clear();
    pe::setDebugSink(collectDebugText);
    exported<void (*)(const char*)>(*image, "probe_debug_text")("Assertion failed: x, file y, line 3\n");
    pe::setDebugSink(nullptr);
    EXPECT_EQ(g_debugText, "Assertion failed: x, file y, line 3\n");
}

TEST(PeLoader, SecondCopyIsRelocated) {
    const std::string copy = testing::TempDir() + "probe_copy.dll";
    {
        std::ifstream in(probe("probe.dll"), std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    auto first = mustLoad(probe("probe.dll"));
    auto second = mustLoad(copy);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->base(), first->preferredBase());
    EXPECT_NE(second->base(), second->preferredBase());
    for (const auto* image : {first.get(), second.get()}) {
        auto word = exported<const char* (*)(int)>(*image, "probe_word");
        EXPECT_STREQ(word(0), "alpha");
        EXPECT_STREQ(word(2), "gamma");
        const auto p = reinterpret_cast<uintptr_t>(word(1));
        EXPECT_TRUE(p >= image->base() && p < image->base() + image->size());
        EXPECT_EQ(exported<int (*)()>(*image, "probe_attaches")(), 11);
    }
    std::remove(copy.c_str());
}

TEST(PeLoader, ThreadLocalDataAndExceptionsInside) {
    auto image = mustLoad(probe("probe.dll"));
    ASSERT_TRUE(image);
    auto counter = exported<int (*)()>(*image, "probe_thread_counter");
    EXPECT_EQ(counter(), 41);
    EXPECT_EQ(counter(), 42);
    auto throwCatch = exported<int (*)(int)>(*image, "probe_throw_catch");
    EXPECT_EQ(throwCatch(0), 0);
    EXPECT_EQ(throwCatch(7), -1);
}

TEST(PeLoader, LoadFailuresNameTheirCause) {
    const std::string notPe = testing::TempDir() + "not_pe.dll";
    std::ofstream(notPe) << "MZ but nothing else";
    // The headers of a real DLL without the sections they describe.
    const std::string truncated = testing::TempDir() + "truncated.dll";
    {
        std::ifstream in(probe("probe.dll"), std::ios::binary);
        std::vector<char> head(1024);
        in.read(head.data(), head.size());
        std::ofstream(truncated, std::ios::binary).write(head.data(), head.size());
    }
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {probe("missing_import.dll"), "KERNEL32.dll!Beep is not provided"},
        {probe("refusing.dll"), "entry point refused"},
        {probe("absent.dll"), "cannot read"},
        {notPe, "not a PE file"},
        {truncated, "outside the file"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(pe::Image::load(c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
    std::remove(notPe.c_str());
    std::remove(truncated.c_str());
}

// Another module of the process has loaded the toolchain's shared unwinder
// before our DLL: a throw inside the DLL must still be caught there.
TEST(PeLoaderDeathTest, ExceptionsInsideSurviveAForeignSharedUnwinder) {
    EXPECT_EXIT(
        {
            auto unwinder = pe::Image::load(QSM_MINGW_LIBGCC_DLL, nullptr);
            auto image = pe::Image::load(probe("probe.dll"), nullptr);
            if (!unwinder || !image) std::_Exit(2);
            auto throwCatch = reinterpret_cast<int (*)(int)>(image->symbol("probe_throw_catch"));
            std::_Exit(throwCatch(7) == -1 && throwCatch(0) == 0 ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

// The win32.* runs name the Linux builds and get the Windows ones: a
// library's DLL in QSM_WIN32_DLL_DIR replaces its .so. Such a run loads
// nothing else: a library with no DLL there (an empty folder of the test's
// own, an empty variable) or a path that names no library build is an error
// naming what is missing, never the Linux build. Without the variable
// nothing changes.
TEST(PeLoader, AWin32RunLoadsOnlyWindowsBuilds) {
    const char* saved = std::getenv(pe::kWin32DllDirVariable);
    const std::string keep = saved ? saved : "";
    std::string emptyDir = testing::TempDir() + "no_dlls_XXXXXX";
    ASSERT_NE(mkdtemp(emptyDir.data()), nullptr);
    struct Case {
        std::string dir;
        std::string path;
        std::string loads;    // empty: refused
        std::string message;  // what the refusal says
    };
    const std::vector<Case> cases = {
        {QSM_PROBE_DLL_DIR, "/some/build/probe.so", probe("probe.dll"), ""},
        {QSM_PROBE_DLL_DIR, probe("refusing.dll"), probe("refusing.dll"), ""},
        {QSM_PROBE_DLL_DIR, "/some/build/test_only.so", "",
         "has no Windows build of /some/build/test_only.so: " + probe("test_only.dll") + " cannot be read"},
        {emptyDir, "/some/build/probe.so", "", "has no Windows build of /some/build/probe.so: " + emptyDir + "/probe.dll"},
        {"", "/some/build/probe.so", "", "(QSM_WIN32_DLL_DIR=) has no Windows build of /some/build/probe.so"},
        {QSM_PROBE_DLL_DIR, "/some/build/probe.so.1", "", "loads only Windows builds, and /some/build/probe.so.1 is none"},
    };
    for (const Case& c : cases) {
        setenv(pe::kWin32DllDirVariable, c.dir.c_str(), 1);
        try {
            const std::string loads = pe::windowsBuildFor(c.path);
            EXPECT_EQ(loads, c.loads) << c.dir << " " << c.path;
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(c.loads.empty()) << c.dir << " " << c.path << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    unsetenv(pe::kWin32DllDirVariable);
    EXPECT_EQ(pe::windowsBuildFor("/some/build/probe.so"), "/some/build/probe.so");
    EXPECT_EQ(pe::windowsBuildFor("/some/build/probe.so.1"), "/some/build/probe.so.1");
    if (saved) setenv(pe::kWin32DllDirVariable, keep.c_str(), 1);
    EXPECT_EQ(rmdir(emptyDir.c_str()), 0);
    EXPECT_TRUE(pe::isWindowsLibrary("A.DLL"));
    EXPECT_FALSE(pe::isWindowsLibrary("a.so"));
}

TEST(PeLoader, ToolchainRuntimeDllLoadsAndExportsItsUnwinder) {
    auto image = mustLoad(QSM_MINGW_LIBGCC_DLL);
    ASSERT_TRUE(image);
    EXPECT_NE(image->symbol("__register_frame_info"), nullptr);
    EXPECT_NE(image->symbol("_Unwind_RaiseException"), nullptr);
}

// The kernel32 file stand-ins keep the Windows rules the libraries' saves
// and loads rely on: CREATE_NEW never opens an existing name (a link
// included), opening never waits on a FIFO, a folder opens only with backup
// semantics, MoveFileExW replaces only with its flag and never a folder,
// ReplaceFileW replaces only a writable regular file and keeps its mode,
// and a FIFO reads as neither a disk file nor a plain file's attributes.
TEST(PeLoader, FileStandInsKeepTheWindowsRules) {
    using Create = void*(__attribute__((stdcall)) *)(const char16_t*, uint32_t, uint32_t, void*, uint32_t, uint32_t,
                                                     void*);
    using Io = int32_t(__attribute__((stdcall)) *)(void*, void*, uint32_t, uint32_t*, void*);
    using OnHandle = uint32_t(__attribute__((stdcall)) *)(void*);
    using OnName = uint32_t(__attribute__((stdcall)) *)(const char16_t*);
    using Move = int32_t(__attribute__((stdcall)) *)(const char16_t*, const char16_t*, uint32_t);
    using Replace = int32_t(__attribute__((stdcall)) *)(const char16_t*, const char16_t*, const char16_t*, uint32_t,
                                                         void*, void*);
    using NoArgs = uint32_t(__attribute__((stdcall)) *)();
    auto k = [](const char* name) { return pe::findStandIn("kernel32.dll", name); };
    const auto createFile = reinterpret_cast<Create>(k("CreateFileW"));
    const auto writeFile = reinterpret_cast<Io>(k("WriteFile"));
    const auto readFile = reinterpret_cast<Io>(k("ReadFile"));
    const auto fileType = reinterpret_cast<OnHandle>(k("GetFileType"));
    const auto flush = reinterpret_cast<OnHandle>(k("FlushFileBuffers"));
    const auto closeHandle = reinterpret_cast<OnHandle>(k("CloseHandle"));
    const auto attributes = reinterpret_cast<OnName>(k("GetFileAttributesW"));
    const auto deleteFile = reinterpret_cast<OnName>(k("DeleteFileW"));
    const auto moveFile = reinterpret_cast<Move>(k("MoveFileExW"));
    const auto replaceFile = reinterpret_cast<Replace>(k("ReplaceFileW"));
    const auto lastError = reinterpret_cast<NoArgs>(k("GetLastError"));
    ASSERT_TRUE(createFile && writeFile && readFile && fileType && flush && closeHandle && attributes && deleteFile &&
                moveFile && replaceFile && lastError);
    constexpr uint32_t kRead = 0x80000000u, kWrite = 0x40000000u, kCreateNew = 1, kOpenExisting = 3;
    void* const invalid = reinterpret_cast<void*>(~uintptr_t(0));

    const temp_folder::TempFolder scratch("qsm_pe_files");
    const char* folder = scratch.path().c_str();
    auto wide = [&](const char* name) {
        const std::string path = std::string(folder) + "/" + name;
        return std::u16string(path.begin(), path.end());
    };

    void* file = createFile(wide("a").c_str(), kWrite, 0, nullptr, kCreateNew, 0x80, nullptr);
    ASSERT_NE(file, invalid);
    uint32_t done = 0;
    char bytes[] = "12345";
    EXPECT_EQ(writeFile(file, bytes, 5, &done, nullptr), 1);
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(fileType(file), 1u);  // FILE_TYPE_DISK
    EXPECT_EQ(flush(file), 1u);
    EXPECT_EQ(closeHandle(file), 1u);
    EXPECT_EQ(closeHandle(file), 0u);
    EXPECT_EQ(lastError(), 6u);  // ERROR_INVALID_HANDLE

    EXPECT_EQ(createFile(wide("a").c_str(), kWrite, 0, nullptr, kCreateNew, 0x80, nullptr), invalid);
    EXPECT_EQ(lastError(), 80u);  // ERROR_FILE_EXISTS
    ASSERT_EQ(symlink((std::string(folder) + "/target").c_str(), (std::string(folder) + "/link").c_str()), 0);
    EXPECT_EQ(createFile(wide("link").c_str(), kWrite, 0, nullptr, kCreateNew, 0x80, nullptr), invalid);
    EXPECT_EQ(lastError(), 80u);
    EXPECT_EQ(attributes(wide("target").c_str()), 0xFFFFFFFFu);  // nothing created through the link
    EXPECT_EQ(lastError(), 2u);                                     // ERROR_FILE_NOT_FOUND

    ASSERT_EQ(mkfifo((std::string(folder) + "/fifo").c_str(), 0600), 0);
    file = createFile(wide("fifo").c_str(), kRead, 3, nullptr, kOpenExisting, 0x80, nullptr);
    ASSERT_NE(file, invalid);  // at once, with no writer
    EXPECT_EQ(fileType(file), 3u);  // FILE_TYPE_PIPE
    EXPECT_EQ(closeHandle(file), 1u);
    ASSERT_EQ(mkdir((std::string(folder) + "/dir").c_str(), 0700), 0);
    EXPECT_EQ(createFile(wide("dir").c_str(), kRead, 3, nullptr, kOpenExisting, 0x80, nullptr), invalid);
    EXPECT_EQ(lastError(), 5u);  // ERROR_ACCESS_DENIED

    EXPECT_EQ(attributes(wide("a").c_str()), 0x80u);         // FILE_ATTRIBUTE_NORMAL
    EXPECT_EQ(attributes(wide("dir").c_str()), 0x10u);       // DIRECTORY
    EXPECT_EQ(attributes(wide("fifo").c_str()), 0x40u);      // DEVICE
    EXPECT_EQ(attributes(wide("link").c_str()) & 0x400u, 0x400u);  // REPARSE_POINT

    file = createFile(wide("b").c_str(), kWrite, 0, nullptr, kCreateNew, 0x80, nullptr);
    ASSERT_NE(file, invalid);
    EXPECT_EQ(closeHandle(file), 1u);
    EXPECT_EQ(moveFile(wide("b").c_str(), wide("a").c_str(), 0), 0);
    EXPECT_EQ(lastError(), 183u);  // ERROR_ALREADY_EXISTS
    EXPECT_EQ(moveFile(wide("b").c_str(), wide("dir").c_str(), 1), 0);
    EXPECT_EQ(lastError(), 5u);
    EXPECT_EQ(moveFile(wide("b").c_str(), wide("a").c_str(), 1), 1);  // MOVEFILE_REPLACE_EXISTING
    EXPECT_EQ(attributes(wide("b").c_str()), 0xFFFFFFFFu);
    file = createFile(wide("a").c_str(), kRead, 3, nullptr, kOpenExisting, 0x80, nullptr);
    ASSERT_NE(file, invalid);
    EXPECT_EQ(readFile(file, bytes, 5, &done, nullptr), 1);
    EXPECT_EQ(done, 0u);  // the empty file b is a now
    EXPECT_EQ(closeHandle(file), 1u);

    file = createFile(wide("c").c_str(), kWrite, 0, nullptr, kCreateNew, 0x80, nullptr);
    ASSERT_NE(file, invalid);
    EXPECT_EQ(writeFile(file, bytes, 5, &done, nullptr), 1);
    EXPECT_EQ(closeHandle(file), 1u);
    constexpr uint32_t kIgnoreMergeErrors = 2;
    for (const char* refused : {"missing", "link", "dir"}) {
        EXPECT_EQ(replaceFile(wide(refused).c_str(), wide("c").c_str(), nullptr, kIgnoreMergeErrors, nullptr, nullptr),
                  0)
            << refused;
        EXPECT_EQ(lastError(), std::string(refused) == "missing" ? 2u : 5u) << refused;
    }
    const std::string a = std::string(folder) + "/a";
    ASSERT_EQ(chmod(a.c_str(), 0444), 0);  // read-only
    EXPECT_EQ(replaceFile(wide("a").c_str(), wide("c").c_str(), nullptr, kIgnoreMergeErrors, nullptr, nullptr), 0);
    EXPECT_EQ(lastError(), 5u);
    ASSERT_EQ(chmod(a.c_str(), 0640), 0);
    EXPECT_EQ(replaceFile(wide("a").c_str(), wide("c").c_str(), nullptr, kIgnoreMergeErrors, nullptr, nullptr), 1);
    EXPECT_EQ(attributes(wide("c").c_str()), 0xFFFFFFFFu);
    struct stat replaced {};
    ASSERT_EQ(stat(a.c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_size, 5);
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);

    EXPECT_EQ(deleteFile(wide("dir").c_str()), 0u);
    EXPECT_EQ(lastError(), 5u);
    for (const char* name : {"a", "link", "fifo"}) EXPECT_EQ(deleteFile(wide(name).c_str()), 1u) << name;
    EXPECT_EQ(rmdir((std::string(folder) + "/dir").c_str()), 0);
    EXPECT_EQ(rmdir(folder), 0);
}

}  // namespace

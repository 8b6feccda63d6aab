// The PE loader against test-only Windows DLLs built by mingw-w64 and the
// toolchain's own runtime DLL: exports, conventions, relocations (a second
// copy of a DLL cannot have its preferred base), TLS callbacks, the entry
// point, thread-local data, exceptions inside the DLL, and the failures a
// load must report; the kernel32 file stand-ins the DLLs save through.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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

// The kernel32 file stand-ins, called as a DLL calls them (stdcall, UTF-16
// names).
struct FileStandIns {
    using Create = void*(__attribute__((stdcall)) *)(const char16_t*, uint32_t, uint32_t, void*, uint32_t, uint32_t,
                                                     void*);
    using Io = int32_t(__attribute__((stdcall)) *)(void*, void*, uint32_t, uint32_t*, void*);
    using OnHandle = uint32_t(__attribute__((stdcall)) *)(void*);
    using OnName = uint32_t(__attribute__((stdcall)) *)(const char16_t*);
    using Move = int32_t(__attribute__((stdcall)) *)(const char16_t*, const char16_t*, uint32_t);
    using Replace = int32_t(__attribute__((stdcall)) *)(const char16_t*, const char16_t*, const char16_t*, uint32_t,
                                                         void*, void*);
    using NoArgs = uint32_t(__attribute__((stdcall)) *)();
    static const void* k(const char* name) { return pe::findStandIn("kernel32.dll", name); }

    const Create createFile = reinterpret_cast<Create>(k("CreateFileW"));
    const Io writeFile = reinterpret_cast<Io>(k("WriteFile"));
    const Io readFile = reinterpret_cast<Io>(k("ReadFile"));
    const OnHandle fileType = reinterpret_cast<OnHandle>(k("GetFileType"));
    const OnHandle flush = reinterpret_cast<OnHandle>(k("FlushFileBuffers"));
    const OnHandle closeHandle = reinterpret_cast<OnHandle>(k("CloseHandle"));
    const OnName attributes = reinterpret_cast<OnName>(k("GetFileAttributesW"));
    const OnName deleteFile = reinterpret_cast<OnName>(k("DeleteFileW"));
    const Move moveFile = reinterpret_cast<Move>(k("MoveFileExW"));
    const Replace replaceFile = reinterpret_cast<Replace>(k("ReplaceFileW"));
    const NoArgs lastError = reinterpret_cast<NoArgs>(k("GetLastError"));

    bool all() const {
        return createFile && writeFile && readFile && fileType && flush && closeHandle && attributes && deleteFile &&
               moveFile && replaceFile && lastError;
    }
    // Makes `path` as a DLL starts a save (CREATE_NEW), holding `bytes`.
    bool make(const std::string& path, const std::string& bytes) const {
        void* file = createFile(wide(path).c_str(), kWrite, 0, nullptr, kCreateNew, 0x80, nullptr);
        if (file == kInvalid) return false;
        uint32_t done = 0;
        std::string copy = bytes;
        const bool written = writeFile(file, copy.data(), uint32_t(copy.size()), &done, nullptr) == 1;
        return closeHandle(file) == 1 && written && done == copy.size();
    }
    static std::u16string wide(const std::string& path) { return std::u16string(path.begin(), path.end()); }

    static constexpr uint32_t kRead = 0x80000000u, kWrite = 0x40000000u, kCreateNew = 1, kCreateAlways = 2,
                              kOpenExisting = 3, kOpenAlways = 4;
    static constexpr uint32_t kMoveReplaceExisting = 1, kIgnoreMergeErrors = 2;
    static inline void* const kInvalid = reinterpret_cast<void*>(~uintptr_t(0));
};

// The kernel32 file stand-ins keep the Windows rules the libraries' saves
// and loads rely on: CREATE_NEW never opens an existing name (a link
// included), opening never waits on a FIFO, a folder opens only with backup
// semantics, MoveFileExW replaces only with its flag and never a folder,
// ReplaceFileW replaces only a writable regular file with a replacement
// beside it and keeps its mode, and a FIFO reads as neither a disk file nor
// a plain file's attributes.
TEST(PeLoader, FileStandInsKeepTheWindowsRules) {
    const FileStandIns k;
    ASSERT_TRUE(k.all());
    constexpr uint32_t kRead = FileStandIns::kRead, kWrite = FileStandIns::kWrite,
                       kCreateNew = FileStandIns::kCreateNew, kOpenExisting = FileStandIns::kOpenExisting;
    void* const invalid = FileStandIns::kInvalid;

    const temp_folder::TempFolder scratch("qsm_pe_files");
    const char* folder = scratch.path().c_str();
    auto wide = [&](const char* name) { return FileStandIns::wide(std::string(folder) + "/" + name); };

    void* file = k.createFile(wide("a").c_str(), kWrite, 0, nullptr, kCreateNew, 0x80, nullptr);
    ASSERT_NE(file, invalid);
    uint32_t done = 0;
    char bytes[] = "12345";
    EXPECT_EQ(k.writeFile(file, bytes, 5, &done, nullptr), 1);
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(k.fileType(file), 1u);  // FILE_TYPE_DISK
    EXPECT_EQ(k.flush(file), 1u);
    EXPECT_EQ(k.closeHandle(file), 1u);
    EXPECT_EQ(k.closeHandle(file), 0u);
    EXPECT_EQ(k.lastError(), 6u);  // ERROR_INVALID_HANDLE

    EXPECT_EQ(k.createFile(wide("a").c_str(), kWrite, 0, nullptr, kCreateNew, 0x80, nullptr), invalid);
    EXPECT_EQ(k.lastError(), 80u);  // ERROR_FILE_EXISTS
    ASSERT_EQ(symlink((std::string(folder) + "/target").c_str(), (std::string(folder) + "/link").c_str()), 0);
    EXPECT_EQ(k.createFile(wide("link").c_str(), kWrite, 0, nullptr, kCreateNew, 0x80, nullptr), invalid);
    EXPECT_EQ(k.lastError(), 80u);
    EXPECT_EQ(k.attributes(wide("target").c_str()), 0xFFFFFFFFu);  // nothing created through the link
    EXPECT_EQ(k.lastError(), 2u);                                     // ERROR_FILE_NOT_FOUND

    ASSERT_EQ(mkfifo((std::string(folder) + "/fifo").c_str(), 0600), 0);
    file = k.createFile(wide("fifo").c_str(), kRead, 3, nullptr, kOpenExisting, 0x80, nullptr);
    ASSERT_NE(file, invalid);  // at once, with no writer
    EXPECT_EQ(k.fileType(file), 3u);  // FILE_TYPE_PIPE
    EXPECT_EQ(k.closeHandle(file), 1u);
    ASSERT_EQ(mkdir((std::string(folder) + "/dir").c_str(), 0700), 0);
    EXPECT_EQ(k.createFile(wide("dir").c_str(), kRead, 3, nullptr, kOpenExisting, 0x80, nullptr), invalid);
    EXPECT_EQ(k.lastError(), 5u);  // ERROR_ACCESS_DENIED

    EXPECT_EQ(k.attributes(wide("a").c_str()), 0x80u);         // FILE_ATTRIBUTE_NORMAL
    EXPECT_EQ(k.attributes(wide("dir").c_str()), 0x10u);       // DIRECTORY
    EXPECT_EQ(k.attributes(wide("fifo").c_str()), 0x40u);      // DEVICE
    EXPECT_EQ(k.attributes(wide("link").c_str()) & 0x400u, 0x400u);  // REPARSE_POINT

    file = k.createFile(wide("b").c_str(), kWrite, 0, nullptr, kCreateNew, 0x80, nullptr);
    ASSERT_NE(file, invalid);
    EXPECT_EQ(k.closeHandle(file), 1u);
    EXPECT_EQ(k.moveFile(wide("b").c_str(), wide("a").c_str(), 0), 0);
    EXPECT_EQ(k.lastError(), 183u);  // ERROR_ALREADY_EXISTS
    EXPECT_EQ(k.moveFile(wide("b").c_str(), wide("dir").c_str(), 1), 0);
    EXPECT_EQ(k.lastError(), 5u);
    EXPECT_EQ(k.moveFile(wide("b").c_str(), wide("a").c_str(), 1), 1);  // MOVEFILE_REPLACE_EXISTING
    EXPECT_EQ(k.attributes(wide("b").c_str()), 0xFFFFFFFFu);
    file = k.createFile(wide("a").c_str(), kRead, 3, nullptr, kOpenExisting, 0x80, nullptr);
    ASSERT_NE(file, invalid);
    EXPECT_EQ(k.readFile(file, bytes, 5, &done, nullptr), 1);
    EXPECT_EQ(done, 0u);  // the empty file b is a now
    EXPECT_EQ(k.closeHandle(file), 1u);

    ASSERT_TRUE(k.make(std::string(folder) + "/c", "12345"));
    ASSERT_TRUE(k.make(std::string(folder) + "/dir/c", "12345"));
    constexpr uint32_t kIgnoreMergeErrors = FileStandIns::kIgnoreMergeErrors;
    struct Refused {
        const char* replaced;
        const char* replacement;
        uint32_t error;
    };
    const Refused refused[] = {
        {"missing", "c", 2},  // ERROR_FILE_NOT_FOUND
        {"link", "c", 5},
        {"dir", "c", 5},
        {"a", "dir/c", 87},  // ERROR_INVALID_PARAMETER: the replacement is in another folder
    };
    for (const Refused& r : refused) {
        EXPECT_EQ(k.replaceFile(wide(r.replaced).c_str(), wide(r.replacement).c_str(), nullptr, kIgnoreMergeErrors,
                                nullptr, nullptr),
                  0)
            << r.replaced << " by " << r.replacement;
        EXPECT_EQ(k.lastError(), r.error) << r.replaced << " by " << r.replacement;
    }
    EXPECT_EQ(k.attributes(wide("dir/c").c_str()), 0x80u);
    EXPECT_EQ(k.deleteFile(wide("dir/c").c_str()), 1u);
    const std::string a = std::string(folder) + "/a";
    ASSERT_EQ(chmod(a.c_str(), 0444), 0);  // read-only
    EXPECT_EQ(k.replaceFile(wide("a").c_str(), wide("c").c_str(), nullptr, kIgnoreMergeErrors, nullptr, nullptr), 0);
    EXPECT_EQ(k.lastError(), 5u);
    ASSERT_EQ(chmod(a.c_str(), 0640), 0);
    EXPECT_EQ(k.replaceFile(wide("a").c_str(), wide("c").c_str(), nullptr, kIgnoreMergeErrors, nullptr, nullptr), 1);
    EXPECT_EQ(k.attributes(wide("c").c_str()), 0xFFFFFFFFu);
    struct stat replaced {};
    ASSERT_EQ(stat(a.c_str(), &replaced), 0);
    EXPECT_EQ(replaced.st_size, 5);
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);

    EXPECT_EQ(k.deleteFile(wide("dir").c_str()), 0u);
    EXPECT_EQ(k.lastError(), 5u);
    for (const char* name : {"a", "link", "fifo"}) EXPECT_EQ(k.deleteFile(wide(name).c_str()), 1u) << name;
    EXPECT_EQ(rmdir((std::string(folder) + "/dir").c_str()), 0);
    EXPECT_EQ(rmdir(folder), 0);
}

// Sets the process's umask for its life.
struct Umask {
    explicit Umask(mode_t mask) : before(umask(mask)) {}
    ~Umask() { umask(before); }
    const mode_t before;
};

// A mode as it is written ("0640"); "none" where nothing is at the path.
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "0%03o", unsigned(mode & 07777));
    return text;
}
std::string modeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? octal(st.st_mode) : "none";
}

// A file CreateFileW makes (CREATE_NEW, as a DLL starts a save) is its
// owner's alone (0600) until put in place, whatever the umask gives new
// files: MoveFileExW then gives it what a plain create at its new name gives
// (0666 less the umask), ReplaceFileW the replaced file's mode. Once moved
// it is a file like any other, and a file the stand-in did not make keeps
// its mode when moved.
TEST(PeLoaderFiles, NewFilesArePrivateUntilPutInPlace) {
    const FileStandIns k;
    ASSERT_TRUE(k.all());
    const Umask mask(027);
    enum class Call { Move, MoveOverAFile, Replace };
    struct Case {
        const char* label;
        bool madeByTheStandIn;  // otherwise made by the test, mode 0604
        bool movedBefore;       // moved once already, then given mode 0604
        Call call;
        mode_t after;
    };
    const Case cases[] = {
        {"moved to a free name", true, false, Call::Move, 0640},
        {"moved over a file of mode 0604", true, false, Call::MoveOverAFile, 0640},
        {"replacing a file of mode 0604", true, false, Call::Replace, 0604},
        {"made by the test with mode 0604, moved to a free name", false, false, Call::Move, 0604},
        {"moved, given mode 0604 and moved again", true, true, Call::Move, 0604},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const temp_folder::TempFolder scratch("qsm_pe_private");
        const std::string made = scratch.path() + "/.new", target = scratch.path() + "/target";
        if (c.madeByTheStandIn) {
            ASSERT_TRUE(k.make(made, "new"));
            EXPECT_EQ(modeOf(made), "0600");
        } else {
            std::ofstream(made) << "new";
            ASSERT_EQ(chmod(made.c_str(), 0604), 0);
        }
        std::string from = made;
        if (c.movedBefore) {
            from = scratch.path() + "/moved";
            ASSERT_EQ(k.moveFile(FileStandIns::wide(made).c_str(), FileStandIns::wide(from).c_str(), 0), 1);
            ASSERT_EQ(chmod(from.c_str(), 0604), 0);
        }
        if (c.call != Call::Move) {
            std::ofstream(target) << "old";
            ASSERT_EQ(chmod(target.c_str(), 0604), 0);
        }
        const std::u16string source = FileStandIns::wide(from), replaced = FileStandIns::wide(target);
        switch (c.call) {
        case Call::Move: EXPECT_EQ(k.moveFile(source.c_str(), replaced.c_str(), 0), 1); break;
        case Call::MoveOverAFile:
            EXPECT_EQ(k.moveFile(source.c_str(), replaced.c_str(), FileStandIns::kMoveReplaceExisting), 1);
            break;
        case Call::Replace:
            EXPECT_EQ(k.replaceFile(replaced.c_str(), source.c_str(), nullptr, 0, nullptr, nullptr), 1);
            break;
        }
        EXPECT_EQ(modeOf(target), octal(c.after));
    }
}

// Makes a change in a child process at the moment a stand-in opens the
// file `path` for reading: the child holds a write lease on the file, which
// that open breaks and waits for, and gives the lease up only once its
// change is made. So the change lands after the stand-in's checks and
// before its move, every time.
class ChangeOnOpen {
public:
    ChangeOnOpen(const std::string& path, const std::function<void()>& change) {
        int channel[2];
        if (pipe2(channel, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(channel[0]);
            sigset_t io;
            sigemptyset(&io);
            sigaddset(&io, SIGIO);  // the lease's break, taken by sigtimedwait below
            sigprocmask(SIG_BLOCK, &io, nullptr);
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || fcntl(fd, F_SETOWN, getpid()) != 0 || fcntl(fd, F_SETLEASE, F_WRLCK) != 0) _exit(1);
            if (::write(channel[1], "r", 1) != 1) _exit(1);
            const timespec limit{60, 0};
            if (sigtimedwait(&io, nullptr, &limit) != SIGIO) _exit(1);
            change();
            if (::write(channel[1], "c", 1) != 1) _exit(1);
            fcntl(fd, F_SETLEASE, F_UNLCK);
            _exit(0);
        }
        close(channel[1]);
        char ready = 0;
        leased_ = pid_ > 0 && read(channel[0], &ready, 1) == 1 && ready == 'r';
        channel_ = channel[0];
    }
    ~ChangeOnOpen() { changed(); }
    ChangeOnOpen(const ChangeOnOpen&) = delete;
    ChangeOnOpen& operator=(const ChangeOnOpen&) = delete;

    // Whether the child holds its lease (the change may be made).
    bool leased() const { return leased_; }
    // Once the stand-in has returned: whether the change was made while it
    // waited. A child still waiting (the file was never opened) is ended.
    bool changed() {
        if (pid_ > 0) {
            fcntl(channel_, F_SETFL, O_NONBLOCK);
            char made = 0;
            changed_ = read(channel_, &made, 1) == 1 && made == 'c';
            if (!changed_) kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (channel_ >= 0) close(channel_);
        channel_ = -1;
        return changed_;
    }

private:
    pid_t pid_ = -1;
    int channel_ = -1;
    bool leased_ = false;
    bool changed_ = false;
};

// What a folder holds: each name and its bytes, a link as "-> " and where it
// points.
std::map<std::string, std::string> contentsOf(const std::string& folder) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            contents[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            contents[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return contents;
}

// Another process's new file `name` in `folder`, holding `bytes`.
void putFileAt(int folder, const char* name, const char* bytes) {
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, bytes, std::strlen(bytes)) < 0) _exit(2);
    close(fd);
}

// What another process does to the folder while ReplaceFileW (over a file
// "target" of mode 0640 holding "old") or MoveFileExW (to the free name
// "target") waits between its checks and its move: the file ".new" made by
// CreateFileW is put in place over nothing but the file checked, and onto
// nothing that took the free name; whatever was put there stays as it was,
// and when the names were moved nothing is removed
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2). ".new" gives no one more than the
// replaced file did, or, not moved to a free name, is private again.
TEST(PeLoaderFiles, ChangesWhileAMoveWaitsAreNeverReplaced) {
    const FileStandIns k;
    ASSERT_TRUE(k.all());
    const Umask mask(022);
    using Contents = std::map<std::string, std::string>;
    struct Case {
        const char* label;
        bool replaces;  // ReplaceFileW; otherwise MoveFileExW with no flag
        void (*change)(int folder);
        uint32_t error;
        Contents after;
        mode_t newModeAtMost;  // of ".new" after the call
    };
    const Case cases[] = {
        {"a link put at the replaced file", true,
         [](int folder) {
             symlinkat("elsewhere", folder, "planted");
             renameat(folder, "planted", folder, "target");
         },
         5, Contents{{"target", "-> elsewhere"}, {"elsewhere", "elsewhere"}, {".new", "new"}}, 0640},
        {"another file put at the replaced file", true,
         [](int folder) {
             putFileAt(folder, "planted", "another");
             renameat(folder, "planted", folder, "target");
         },
         5, Contents{{"target", "another"}, {"elsewhere", "elsewhere"}, {".new", "new"}}, 0640},
        {"the two names swapped", true,
         [](int folder) { renameat2(folder, "target", folder, ".new", RENAME_EXCHANGE); }, 1177,
         Contents{{"target", "old"}, {"elsewhere", "elsewhere"}, {".new", "new"}}, 0640},
        {"a file put at the free name", false, [](int folder) { putFileAt(folder, "target", "another"); }, 183,
         Contents{{"target", "another"}, {"elsewhere", "elsewhere"}, {".new", "new"}}, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const temp_folder::TempFolder scratch("qsm_pe_change");
        const std::string folder = scratch.path(), made = folder + "/.new", target = folder + "/target";
        std::ofstream(folder + "/elsewhere") << "elsewhere";
        if (c.replaces) {
            std::ofstream(target) << "old";
            ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        }
        ASSERT_TRUE(k.make(made, "new"));
        const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ChangeOnOpen other(made, [&] { c.change(fd); });
        close(fd);
        if (!other.leased()) GTEST_SKIP() << "this process may not take a lease on its own file";
        const std::u16string source = FileStandIns::wide(made), replaced = FileStandIns::wide(target);
        const int32_t result = c.replaces
                                   ? k.replaceFile(replaced.c_str(), source.c_str(), nullptr, 0, nullptr, nullptr)
                                   : k.moveFile(source.c_str(), replaced.c_str(), 0);
        const uint32_t error = k.lastError();
        ASSERT_TRUE(other.changed()) << "the stand-in never opened the file it moves";
        EXPECT_EQ(result, 0);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(contentsOf(folder), c.after);
        struct stat st {};
        ASSERT_EQ(lstat(made.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777 & ~c.newModeAtMost, 0u) << modeOf(made);
    }
}


// Makes a folder append-only (chattr +a) and clears the flag again when the
// object goes, so that the folder can be removed.
class AppendOnlyFolder {
public:
    // False, with errno, where the flag cannot be set (not root, or a file
    // system without attribute flags).
    bool set(const std::string& folder) {
        path_ = folder;
        return setFlag(FS_APPEND_FL);
    }
    ~AppendOnlyFolder() {
        if (!path_.empty()) setFlag(0);
    }

private:
    bool setFlag(int flag) {
        const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = (flags & ~FS_APPEND_FL) | flag;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        const int error = errno;
        close(fd);
        errno = error;
        return done;
    }
    std::string path_;
};

// A folder whose entries can be neither renamed nor removed (append-only)
// gets no new file from CreateFileW, whatever the disposition
// (ERROR_ACCESS_DENIED): a DLL's save there (saver.dll, the deliverables'
// file layer) fails leaving the folder as it was, where its temporary used
// to stay behind, undeletable. Names that exist open as before.
TEST(PeLoaderFiles, NothingIsCreatedInAnAppendOnlyFolder) {
    const FileStandIns k;
    ASSERT_TRUE(k.all());
    auto image = mustLoad(probe("saver.dll"));
    ASSERT_TRUE(image);
    using Save = int(__attribute__((stdcall)) *)(const char*, const char*, int);
    const auto save = exported<Save>(*image, "saver_save");
    ASSERT_NE(save, nullptr);

    const temp_folder::TempFolder scratch("qsm_pe_append");
    const std::string folder = scratch.path();
    auto path = [&](const char* name) { return folder + "/" + name; };
    ASSERT_EQ(save(path("saved").c_str(), "saved", 5), 1);  // the DLL saves where the folder lets it
    ASSERT_EQ(save(path("saved").c_str(), "again", 5), 1);
    AppendOnlyFolder appendOnly;  // cleared before the folder is removed
    if (!appendOnly.set(folder)) GTEST_SKIP() << "cannot make a folder append-only here: " << std::strerror(errno);
    const auto before = contentsOf(folder);
    ASSERT_EQ(before, (std::map<std::string, std::string>{{"saved", "again"}}));

    for (const char* target : {"new", "saved"}) {
        SCOPED_TRACE(std::string("the DLL saving ") + target);
        EXPECT_EQ(save(path(target).c_str(), "bytes", 5), 0);
        EXPECT_EQ(contentsOf(folder), before);
    }

    struct Row {
        const char* name;
        uint32_t disposition;
        uint32_t error;  // 0: opened
    };
    const Row rows[] = {
        {"new", FileStandIns::kCreateNew, 5},     // ERROR_ACCESS_DENIED
        {"new", FileStandIns::kCreateAlways, 5},
        {"new", FileStandIns::kOpenAlways, 5},
        {"new", FileStandIns::kOpenExisting, 2},  // ERROR_FILE_NOT_FOUND, as before
        {"saved", FileStandIns::kCreateNew, 80},  // ERROR_FILE_EXISTS, as before
        {"saved", FileStandIns::kOpenExisting, 0},
        {"saved", FileStandIns::kOpenAlways, 0},
        {"saved", FileStandIns::kCreateAlways, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + ", disposition " + std::to_string(r.disposition));
        void* file = k.createFile(FileStandIns::wide(path(r.name)).c_str(), FileStandIns::kWrite, 0, nullptr,
                                  r.disposition, 0x80, nullptr);
        if (r.error == 0) {
            ASSERT_NE(file, FileStandIns::kInvalid);
            EXPECT_EQ(k.closeHandle(file), 1u);
        } else {
            EXPECT_EQ(file, FileStandIns::kInvalid);
            EXPECT_EQ(k.lastError(), r.error);
            if (file != FileStandIns::kInvalid) k.closeHandle(file);
        }
    }
    EXPECT_EQ(contentsOf(folder), (std::map<std::string, std::string>{{"saved", ""}}));  // CREATE_ALWAYS emptied it
}

// The descriptors this process has open.
size_t openDescriptors() {
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                std::filesystem::directory_iterator()));
}

// A file CreateFileW made private (a save's temporary) that goes other than
// through DeleteFileW (removed by another process, replaced by MoveFileExW
// or ReplaceFileW) is no longer taken for one: a file made later in its
// place, even where the file system would give it the same inode (ext4
// does, at once), is a file like any other and keeps its mode when moved.
// The record of the file that went is dropped, holding no descriptor.
TEST(PeLoaderFiles, AFileInAPrivateFilesPlaceIsNotTakenForIt) {
    const FileStandIns k;
    ASSERT_TRUE(k.all());
    const Umask mask(027);  // a plain create's access: 0640
    enum class Gone { Unlinked, MovedOver, Replaced };
    const std::pair<const char*, Gone> cases[] = {
        {"removed by another process", Gone::Unlinked},
        {"replaced by MoveFileExW", Gone::MovedOver},
        {"replaced by ReplaceFileW", Gone::Replaced},
    };
    for (const auto& [label, gone] : cases) {
        SCOPED_TRACE(label);
        const temp_folder::TempFolder scratch("qsm_pe_reuse");
        const std::string made = scratch.path() + "/made", other = scratch.path() + "/.other";
        const size_t descriptors = openDescriptors();
        ASSERT_TRUE(k.make(made, "made"));
        struct stat own {};
        ASSERT_EQ(stat(made.c_str(), &own), 0);
        switch (gone) {
        case Gone::Unlinked: ASSERT_EQ(unlink(made.c_str()), 0); break;
        case Gone::MovedOver:
            ASSERT_TRUE(k.make(other, "other"));
            ASSERT_EQ(k.moveFile(FileStandIns::wide(other).c_str(), FileStandIns::wide(made).c_str(),
                                 FileStandIns::kMoveReplaceExisting),
                      1);
            break;
        case Gone::Replaced:
            ASSERT_TRUE(k.make(other, "other"));
            ASSERT_EQ(k.replaceFile(FileStandIns::wide(made).c_str(), FileStandIns::wide(other).c_str(), nullptr, 0,
                                    nullptr, nullptr),
                      1);
            break;
        }
        // New files, made by this process with mode 0604, until one has the
        // gone file's inode (a few tries).
        std::vector<std::string> names;
        for (int i = 0; i < 4; ++i) {
            names.push_back(scratch.path() + "/n" + std::to_string(i));
            const int fd = open(names.back().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            struct stat st {};
            const bool same = fstat(fd, &st) == 0 && st.st_dev == own.st_dev && st.st_ino == own.st_ino;
            ASSERT_EQ(fchmod(fd, 0604), 0);
            close(fd);
            if (same) break;
        }
        for (const std::string& name : names) {
            const std::string moved = name + "-moved";
            ASSERT_EQ(k.moveFile(FileStandIns::wide(name).c_str(), FileStandIns::wide(moved).c_str(), 0), 1);
            EXPECT_EQ(modeOf(moved), "0604") << name;
        }
        EXPECT_EQ(openDescriptors(), descriptors);
    }
}

}  // namespace

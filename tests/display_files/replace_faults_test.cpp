// A library save (FileReplacement, through NativeFolder::replace) whose file
// is put in place but a step after the exchange fails says so:
// replaceTarget() is false, though the target holds the new file. What
// another process planted at the target at the last moment cannot be put
// back (the second exchange fails), and what came out under the
// temporary's name cannot be looked at (fstatat fails): each used to be
// reported as a save made whole.
//
// The faults are this program's own renameat2 and fstatat, which the file
// layer linked into it reaches before the C library's. (The pack's saves
// run in the test's own process or in forked children, which start no
// program, so a preloaded library could not reach them.)
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "displays/files/file_path.h"
#include "displays/files/file_replacement.h"
#include "tests/common/folder_contents.h"
#include "tests/common/save_cases.h"
#include "tests/common/temp_folder.h"

#if !defined(RENAME_EXCHANGE)
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace {

enum class Fault {
    None,
    PutBackFails,  // at the first exchange a file is planted at the target; the second exchange fails (EIO)
    LookFails,     // after the first exchange, the first look at a hidden name fails (EIO)
};
Fault g_fault = Fault::None;
int g_exchanges = 0;
bool g_lookFailed = false;

const std::string kPlanted = "another process's file";

// Another process's regular file put at `name` in `folder`, over what is there.
void plant(int folder, const char* name) {
    const int fd = openat(folder, ".planted", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const bool written = write(fd, kPlanted.data(), kPlanted.size()) == ssize_t(kPlanted.size());
    close(fd);
    if (written) renameat(folder, ".planted", folder, name);
}

bool hidden(const char* name) { return name[0] == '.' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0; }

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The fault for one save, gone with it.
class Injected {
public:
    explicit Injected(Fault fault) {
        g_fault = fault;
        g_exchanges = 0;
        g_lookFailed = false;
    }
    ~Injected() { g_fault = Fault::None; }
    Injected(const Injected&) = delete;
    Injected& operator=(const Injected&) = delete;
};

}  // namespace

extern "C" {

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    if ((flags & RENAME_EXCHANGE) && g_fault != Fault::None) {
        const bool first = g_exchanges++ == 0;
        if (g_fault == Fault::PutBackFails && first) plant(toFolder, to);  // between the check and the exchange
        if (g_fault == Fault::PutBackFails && !first) {                    // the put-back
            errno = EIO;
            return -1;
        }
    }
    return real<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromFolder, from, toFolder, to,
                                                                                  flags);
}

int fstatat(int folder, const char* name, struct stat* st, int flags) {
    if (g_fault == Fault::LookFails && g_exchanges > 0 && hidden(name) && !g_lookFailed) {
        g_lookFailed = true;
        errno = EIO;
        return -1;
    }
    return real<int (*)(int, const char*, struct stat*, int)>("fstatat")(folder, name, st, flags);
}

}  // extern "C"

namespace {

TEST(FileReplacementAfterTheExchange, TableAStepThatFailsAfterTheExchangeFailsTheSave) {
    const std::string bytes = "the new file";
    const struct {
        const char* label;
        Fault fault;
        bool whole;               // replaceTarget()
        const std::string* left;  // what the one hidden file left holds; null: none is left
    } cases[] = {
        {"nothing fails", Fault::None, true, nullptr},
        {"what was planted at the last moment cannot be put back", Fault::PutBackFails, false, &kPlanted},
        {"what came out of the exchange cannot be looked at", Fault::LookFails, false, &save_cases::kEarlier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const temp_folder::TempFolder folder("replace_faults");
        const std::string target = folder.path() + "/take.bin";
        ASSERT_TRUE(save_cases::makeTarget(save_cases::Target::Regular, target, ""));
        bool whole = false;
        {
            const Injected injected(c.fault);
            FileReplacement save(FilePath::fromNative(target));
            save.write(bytes.data(), bytes.size());
            whole = save.replaceTarget();
        }
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(save_cases::contentOf(target), bytes);
        const std::set<std::string> left = folder_contents::hiddenNamesIn(folder.path());
        if (!c.left) {
            EXPECT_TRUE(left.empty()) << folder_contents::listFolder(folder.path());
            continue;
        }
        ASSERT_EQ(left.size(), 1u) << folder_contents::listFolder(folder.path());
        EXPECT_EQ(save_cases::contentOf(folder.path() + "/" + *left.begin()), *c.left);
    }
}

}  // namespace

#include "host/tools/validate/scratch_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "host/core/quoted_text.h"
#include "host/tools/common/end_by_signal.h"

namespace standin {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kHandled = sizeof kSignals / sizeof kSignals[0];
// The validator has one scratch folder at a time; the table has room to spare.
constexpr int kEntries = 16;
// Subfolders within a scratch folder the handler empties (a module writes
// files, not trees); each level takes one read buffer of the handler's stack.
constexpr int kDepth = 8;

struct Entry {
    volatile sig_atomic_t used;
    char path[PATH_MAX];
};

Entry table[kEntries];
volatile sig_atomic_t runningChild = 0;  // 0: none
struct sigaction previous[kHandled];
bool installed = false;

sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals) sigaddset(&set, s);
    return set;
}

// The handled signals held back for a scope: a folder or child enters the
// table and leaves it as one step with its making, removal or reaping.
class Held {
public:
    Held() {
        const sigset_t set = handledSignals();
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~Held() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    sigset_t previous_ {};
};

// Removes the entries of the open folder `dir` (async-signal-safe): files and
// links unlinked, folders emptied (to kDepth) and removed, none entered
// through a link. Reads again from the start while a pass removes anything,
// so entries a removal moved in the folder's listing are not missed.
void removeEntries(int dir, int depth) {
    alignas(8) char buffer[4096];
    for (bool removed = true; removed;) {
        removed = false;
        if (::lseek(dir, 0, SEEK_SET) != 0) return;
        for (;;) {
            const ssize_t n = ::getdents64(dir, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
                at += e->d_reclen;
                const char* name = e->d_name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
                if (::unlinkat(dir, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (depth >= kDepth) continue;
                const int sub = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0) continue;
                removeEntries(sub, depth + 1);
                ::close(sub);
                if (::unlinkat(dir, name, AT_REMOVEDIR) == 0) removed = true;
            }
        }
    }
}

extern "C" void endChildAndRemoveScratch(int signal) {
    const pid_t child = runningChild;
    if (child > 0) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    for (Entry& e : table) {
        if (!e.used) continue;
        const int dir = ::open(e.path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir >= 0) {
            removeEntries(dir, 0);
            ::close(dir);
        }
        ::rmdir(e.path);
    }
    endBySignal(signal);
}

}  // namespace

InterruptedValidation::InterruptedValidation() {
    struct sigaction action {};
    action.sa_handler = endChildAndRemoveScratch;
    action.sa_mask = handledSignals();  // one clean-up at a time
    for (size_t i = 0; i < kHandled; ++i) {
        ::sigaction(kSignals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &action, nullptr);
    }
    installed = true;
}

InterruptedValidation::~InterruptedValidation() {
    installed = false;
    for (size_t i = 0; i < kHandled; ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qsm-validate-XXXXXX").string();
    if (pattern.size() >= PATH_MAX)
        throw std::runtime_error("no scratch folder: the path " + quoted(pattern) + " is too long");
    Held held;
    for (int i = 0; i < kEntries && entry_ < 0; ++i)
        if (!table[i].used) entry_ = i;
    if (entry_ < 0) throw std::runtime_error("no scratch folder: " + std::to_string(kEntries) + " already in use");
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("no scratch folder: cannot make " + quoted(pattern) + ": " + std::strerror(errno));
    path_ = pattern;
    std::memcpy(table[entry_].path, path_.c_str(), path_.size() + 1);
    table[entry_].used = 1;
}

ScratchFolder::~ScratchFolder() {
    Held held;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    table[entry_].used = 0;
}

pid_t startChild() {
    Held held;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Killed when the validator dies, however it dies (SIGKILL included,
        // which no handler sees), so no check works on without it. The kernel
        // sends the signal when the thread that forked ends, not the process:
        // the validator forks from its main thread (validate() runs there),
        // which ends only with the process. A validator already gone before
        // the request was made sends nothing: the child then has another
        // parent and leaves at once.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(1);
        // The table is the parent's: the child leaves the clean-up to it.
        if (installed)
            for (size_t i = 0; i < kHandled; ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
        runningChild = 0;
    } else if (child > 0) {
        runningChild = child;
    }
    return child;
}

bool waitChild(pid_t child, int& status) {
    // Waited for without being reaped, so the handler never meets a child
    // id that a reaped child has freed for another process.
    siginfo_t info {};
    int waited;
    while ((waited = ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT)) != 0 && errno == EINTR) {
    }
    Held held;
    const bool reaped = waited == 0 && ::waitpid(child, &status, 0) == child;
    runningChild = 0;
    return reaped;
}

}  // namespace standin

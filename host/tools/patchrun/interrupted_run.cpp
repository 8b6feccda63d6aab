#include "host/tools/patchrun/interrupted_run.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>

namespace standin {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kHandled = sizeof kSignals / sizeof kSignals[0];
static_assert(kHandled == 4, "InterruptedRun keeps one previous action per handled signal");
constexpr int kEntries = 1024;

struct Entry {
    volatile sig_atomic_t used;
    int folder;
    dev_t device;
    ino_t inode;
    char name[NAME_MAX + 1];
};

Entry table[kEntries];

sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals) sigaddset(&set, s);
    return set;
}

extern "C" void removeTemporariesAndEnd(int signal) {
    for (Entry& e : table) {
        struct stat st {};
        if (e.used && ::fstatat(e.folder, e.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == e.device &&
            st.st_ino == e.inode)
            ::unlinkat(e.folder, e.name, 0);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // only if the default action did not end the process
}

}  // namespace

InterruptedRun::InterruptedRun() {
    struct sigaction action {};
    action.sa_handler = removeTemporariesAndEnd;
    action.sa_mask = handledSignals();  // one cleanup at a time
    for (size_t i = 0; i < kHandled; ++i) {
        ::sigaction(kSignals[i], nullptr, &previous_[i]);
        if (previous_[i].sa_handler != SIG_IGN) ::sigaction(kSignals[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previousPipe_);
    ::sigaction(SIGXFSZ, &ignore, &previousFileSize_);
}

InterruptedRun::~InterruptedRun() {
    ::sigaction(SIGXFSZ, &previousFileSize_, nullptr);
    ::sigaction(SIGPIPE, &previousPipe_, nullptr);
    for (size_t i = 0; i < kHandled; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
}

SignalsHeld::SignalsHeld() {
    const sigset_t set = handledSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int rememberTemporary(int folder, const char* name, const struct stat& file) {
    if (std::strlen(name) > NAME_MAX) return -1;
    for (int i = 0; i < kEntries; ++i) {
        Entry& e = table[i];
        if (e.used) continue;
        e.folder = folder;
        e.device = file.st_dev;
        e.inode = file.st_ino;
        std::strcpy(e.name, name);
        e.used = 1;
        return i;
    }
    return -1;
}

void forgetTemporary(int entry) {
    if (entry >= 0 && entry < kEntries) table[entry].used = 0;
}

}  // namespace standin

#include "host/tools/patchrun/interrupted_run.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "host/tools/common/end_by_signal.h"

namespace standin {

namespace {

// Every signal whose default action ends the process but SIGKILL (never
// caught), the crashes (no cleanup on a broken state) and SIGPIPE and
// SIGXFSZ (ignored: the run raises them itself); then the real-time signals
// the C library leaves to programs.
constexpr int kSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,  SIGALRM,
                            SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};

template <typename F>
void forEachHandled(F&& f) {
    for (const int s : kSignals) f(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
}

sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    forEachHandled([&set](int s) { sigaddset(&set, s); });
    return set;
}

constexpr int kEntries = 1024;

struct Entry {
    volatile sig_atomic_t used;
    int folder;
    dev_t device;
    ino_t inode;
    char name[NAME_MAX + 1];
};

Entry table[kEntries];

// What the handler does with a signal: act at once, or record it while a
// library's code runs (LibraryCalls); a positive value is the signal
// recorded, which the run acts on once the call returns. Swapped atomically,
// so a signal is either recorded before leave() takes it or acted on by the
// handler itself, never lost in between.
constexpr int kActAtOnce = 0;
constexpr int kRecord = -1;
std::atomic<int> handling{kActAtOnce};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

// Call with the handled signals blocked: one cleanup at a time.
void removeTemporariesAndEnd(int signal) {
    for (Entry& e : table) {
        struct stat st {};
        if (e.used && ::fstatat(e.folder, e.name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == e.device &&
            st.st_ino == e.inode)
            ::unlinkat(e.folder, e.name, 0);
    }
    endBySignal(signal);
}

extern "C" void onHandledSignal(int signal) {
    int expected = kRecord;
    if (handling.compare_exchange_strong(expected, signal) || expected > 0) return;  // recorded (or one already is)
    removeTemporariesAndEnd(signal);
}

}  // namespace

InterruptedRun::InterruptedRun() {
    handling = kActAtOnce;
    struct sigaction action {};
    action.sa_handler = onHandledSignal;
    action.sa_mask = handledSignals();  // one cleanup at a time
    action.sa_flags = SA_RESTART;       // a library's calls go on after a signal recorded
    forEachHandled([&](int s) {
        ::sigaction(s, nullptr, &previous_[s]);
        if (previous_[s].sa_handler != SIG_IGN) ::sigaction(s, &action, nullptr);
    });
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_[SIGPIPE]);
    ::sigaction(SIGXFSZ, &ignore, &previous_[SIGXFSZ]);
}

InterruptedRun::~InterruptedRun() {
    ::sigaction(SIGXFSZ, &previous_[SIGXFSZ], nullptr);
    ::sigaction(SIGPIPE, &previous_[SIGPIPE], nullptr);
    forEachHandled([this](int s) { ::sigaction(s, &previous_[s], nullptr); });
    handling = kActAtOnce;
}

SignalsHeld::SignalsHeld() {
    const sigset_t set = handledSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

LibraryCalls::~LibraryCalls() {
    if (inside_) leave();
}

void LibraryCalls::enter() {
    inside_ = true;
    handling = kRecord;
}

void LibraryCalls::leave() {
    inside_ = false;
    const int signal = handling.exchange(kActAtOnce);
    if (signal <= 0) return;
    const sigset_t set = handledSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    removeTemporariesAndEnd(signal);
}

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

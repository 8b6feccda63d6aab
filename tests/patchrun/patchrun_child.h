#pragma once
// `qsm-host patchrun` run as a child process, as the patch runner's tests
// run it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "host/core/built_libraries.h"
#include "host/core/sanitizer_build.h"
#include "tests/common/child_wait.h"

namespace patchrun_child {

// In a child, before the program starts: adds `option` to its ASAN_OPTIONS,
// after any already set (the child's qsm-host is instrumented in
// native-asan builds only; elsewhere nothing is set).
inline void addSanitizerOption(const std::string& option) {
    if (!QSM_ADDRESS_SANITIZER) return;
    const char* set = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (set && *set ? std::string(set) + ":" + option : option).c_str(), 1);
}

// In a child, before the program starts: the fault library
// (tests/patchrun/save_faults.cpp) preloaded, with `faults` (its
// QSM_SAVE_FAULT) to inject. It loads before the sanitizers' runtime, which
// is told to allow that. The test program names save_faults in its LIBS.
inline void injectFaults(const std::string& faults) {
    const std::string library = standin::builtLibrary("save_faults");
    const char* others = getenv("LD_PRELOAD");
    setenv("LD_PRELOAD", (others && *others ? library + ":" + others : library).c_str(), 1);
    setenv("QSM_SAVE_FAULT", faults.c_str(), 1);
    addSanitizerOption("verify_asan_link_order=0");
}

// How a child run ended.
struct Ended {
    int exitCode = -1;  // -1: ended by a signal, or hung
    int signal = 0;     // the signal that ended it
    bool hung = false;  // still running after a minute, then killed
    std::string err;    // filled by the caller, from where the output went
};

struct Child {
    std::string patch;
    std::string outDir;
    bool quiet = true;
    std::string cwd;  // the child's working folder; empty: this process's
    int out = -1;     // the child's standard output and error
    int err = -1;
    std::function<void()> inChild;            // in the child, before the program starts
    std::function<void(pid_t)> whileRunning;  // here, meanwhile
};

// qsm-host patchrun on `c.patch` into `c.outDir` as a child process. The
// signals the runner handles or ignores reach the child with their default
// action and unblocked, whatever this process does with them; a child that
// dumps core writes none (no file of the test's outside its folder). A child
// still running after a minute (a run here takes well under a second) is
// killed and reported as hung: a hang fails the test, it is never waited out.
inline Ended runPatchrun(const Child& c) {
    const char* const host = standin::builtLibrary("qsm-host");
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                            SIGIO, SIGPWR, SIGSTKFLT, SIGPIPE, SIGXFSZ})
            signal(s, SIG_DFL);
        for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signal(s, SIG_DFL);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (c.out >= 0) dup2(c.out, 1);
        if (c.err >= 0) dup2(c.err, 2);
        if (!c.cwd.empty() && chdir(c.cwd.c_str()) != 0) _exit(125);
        if (c.inChild) c.inChild();
        execl(host, "qsm-host", "patchrun", c.patch.c_str(), "--out", c.outDir.c_str(), c.quiet ? "--quiet" : nullptr,
              static_cast<char*>(nullptr));
        _exit(127);
    }
    if (c.whileRunning) c.whileRunning(child);
    Ended ended;
    int status = 0;
    ended.hung = !child_wait::endsWithin(child, status);
    if (!ended.hung && WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
    if (!ended.hung && WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    return ended;
}

}  // namespace patchrun_child

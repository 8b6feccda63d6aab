#pragma once
// The validator's scratch folders, and what an interrupted validation leaves
// of them: nothing. Each check runs in a child process whose working folder
// is a scratch folder of its own, where the modules' dumps go too. While a
// validation is on (InterruptedValidation), SIGINT, SIGTERM and SIGHUP (the
// handled signals) end the running child (SIGKILL, then reaped, so nothing
// more is written), remove every scratch folder made and not yet removed,
// then end the process by the same signal (its default action, re-raised),
// so the parent sees the signal.
//
// A folder is removed with what the validator's child made in it: the folder
// is new and private (mkdtemp) and only the child works there. Its entries
// are unlinked and its subfolders emptied and removed, to a fixed depth,
// never through a link (a link is removed, not what it names), so nothing
// outside the folder is touched.
//
// The handler is async-signal-safe: the folders' paths are kept in a fixed
// table filled outside it (with the handled signals held, so a signal never
// finds a folder that is not in the table, nor a path in it that is no
// longer the validator's), and it calls only kill(), waitpid(), open(),
// openat(), getdents64(), lseek(), unlinkat(), close(), rmdir(), sigaction(),
// sigprocmask() and raise(). A signal the process ignored when the
// validation started (SIGHUP under nohup) stays ignored. SIGKILL cannot be
// caught: a killed validator leaves its scratch folder (qsm-validate-XXXXXX
// in the temporary folder), but not its running check, whose child the
// kernel kills as the validator dies (PR_SET_PDEATHSIG, set by startChild()),
// however it dies.
#include <signal.h>
#include <sys/types.h>

#include <string>

namespace standin {

class InterruptedValidation {
public:
    // Installs the handlers; the destructor restores what was there.
    InterruptedValidation();
    ~InterruptedValidation();
    InterruptedValidation(const InterruptedValidation&) = delete;
    InterruptedValidation& operator=(const InterruptedValidation&) = delete;
};

// <temporary folder>/qsm-validate-XXXXXX, in the table while it exists;
// removed with all it holds when the object goes.
class ScratchFolder {
public:
    // Throws std::runtime_error, naming the folder and the reason, when it
    // cannot be made.
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    int entry_ = -1;
};

// fork() for a check's child: the parent records the child, which an
// interrupt ends before the scratch folders go; the child gets back the
// handled signals' actions from before the validation (and dies by them),
// and dies by SIGKILL when the thread that called startChild() ends, so call
// it from the thread that runs the validation to its end (the main thread).
// Returns as fork() does.
pid_t startChild();
// Waits for the child startChild() returned and forgets it. True with its
// wait status; false when it cannot be waited for.
bool waitChild(pid_t child, int& status);

}  // namespace standin

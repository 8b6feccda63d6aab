#pragma once
// What an interrupted run leaves: nothing of its own. While a run is on,
// every signal whose default action ends the process and that the run does
// not raise itself (the handled signals: SIGHUP, SIGINT, SIGQUIT, SIGTERM,
// SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU (a CPU-time
// limit), SIGIO, SIGPWR, SIGSTKFLT and the real-time signals SIGRTMIN ..
// SIGRTMAX) removes every temporary file the run has created and not yet
// put in place or removed, then ends the process by the same signal (its
// default action, re-raised), so the parent sees the signal and a shell
// reports the usual status 128 + signal. Existing outputs are never
// touched: a temporary replaces its target only in a commit, which holds
// these signals from its first output put in place to its last
// (SignalsHeld), or, where the commit fails, until its error has been
// reported (run_commit.h's CommitError), so a signal arriving then takes
// effect once every output is in place or once the run has said which are.
// Only SIGKILL, a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP,
// SIGSYS) and the signals 32 and 33, which the C library keeps for itself
// and so cannot be handled though their default action ends the process,
// leave the temporaries (see ReplacingFile for their names).
//
// The signals the run would raise itself are ignored while it is on and
// restored after it: SIGPIPE (progress lines to a closed pipe: the run goes
// on, its lines are lost) and SIGXFSZ (a file-size limit: the write fails
// and is reported naming the file, as a full disk is, and the temporaries
// are removed as on any failure).
//
// While a library's code runs (LibraryCalls: a module's block call; a
// view's GUI created, given its values, drawn and released), the handler
// only records the signal, and the run acts on it as soon as that call
// returns: a library saving a file of its own inside the
// call (Dbg's dump) completes its save, or removes its temporary, undisturbed
// (the handlers are installed with SA_RESTART, so its system calls resume).
// Outside library calls the handler acts at once, so a run busy with or
// blocked in its own work (a WAV input, an output, a view's PNG encoded,
// written and synced) still ends promptly.
//
// The handler is async-signal-safe: the temporaries are kept in a fixed
// table of (folder descriptor, name, identity) filled outside it, the
// recorded signal is a lock-free atomic, and it calls only fstatat(),
// unlinkat(), sigaction(), pthread_sigmask() and raise(). A signal the
// process ignored when the run started (SIGHUP under nohup) stays ignored.
#include <signal.h>
#include <sys/stat.h>

namespace standin {

class InterruptedRun {
public:
    // Installs the handlers; the destructor restores what was there.
    InterruptedRun();
    ~InterruptedRun();
    InterruptedRun(const InterruptedRun&) = delete;
    InterruptedRun& operator=(const InterruptedRun&) = delete;

private:
    struct sigaction previous_[NSIG] {};  // by signal number: the handled ones, SIGPIPE and SIGXFSZ
};

// The handled signals held back for a scope: a temporary is created and
// entered in the table (or put in place and left out of it) as one step, so
// a signal never finds a file that is not in the table, nor a name in the
// table that is no longer the run's own; and a run's commit puts all its
// outputs in place as one step. Scopes nest.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_ {};
};

// Calls into a library's code, one at a time (they do not nest). Between
// enter() and leave() a handled signal is only recorded; leave() acts on it
// as the handler would: with the handled signals blocked it removes the
// run's temporaries, then ends the process by that signal (its default
// action, re-raised). Without a signal leave() returns and the handler acts
// at once again. Destroyed inside a call (one that threw), it leaves it.
// Bracket only the calls into the library, never the run's own work around
// them (encoding, writing or syncing a file): a signal would wait for it.
class LibraryCalls {
public:
    LibraryCalls() = default;
    ~LibraryCalls();
    LibraryCalls(const LibraryCalls&) = delete;
    LibraryCalls& operator=(const LibraryCalls&) = delete;

    void enter();
    void leave();

private:
    bool inside_ = false;
};

// The table of temporaries; call with the signals held. rememberTemporary
// returns the entry, or -1 when the table (1024 entries) is full; `folder`
// must stay open until the entry is forgotten. `file` is the temporary's
// identity (its fstat): a signal removes what stands at the name only while
// it is still that file, so a name moved meanwhile by another process never
// costs anyone else's file.
int rememberTemporary(int folder, const char* name, const struct stat& file);
void forgetTemporary(int entry);

}  // namespace standin

#pragma once
// What an interrupted run leaves: nothing of its own. While a run is on,
// SIGINT, SIGTERM, SIGHUP and SIGQUIT (the handled signals) remove every
// temporary file the run has created and not yet put in place or removed,
// then end the process by the same signal (its default action, re-raised),
// so the parent sees the signal and a shell reports the usual status
// 128 + signal. Existing outputs are never touched: a temporary replaces its
// target only in a commit, which holds these signals from its first output
// put in place to its last (SignalsHeld), so an interrupt arriving then
// takes effect once every output is in place.
//
// The signals the run would raise itself are ignored while it is on and
// restored after it: SIGPIPE (progress lines to a closed pipe: the run goes
// on, its lines are lost) and SIGXFSZ (a file-size limit: the write fails
// and is reported naming the file, as a full disk is, and the temporaries
// are removed as on any failure).
//
// The handler is async-signal-safe: the temporaries are kept in a fixed
// table of (folder descriptor, name, identity) filled outside it, and it
// calls only fstatat(), unlinkat(), sigaction(), sigprocmask() and raise(). A signal the process
// ignored when the run started (SIGHUP under nohup) stays ignored. SIGKILL
// cannot be caught: a killed run leaves its temporaries (see ReplacingFile
// for their names).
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
    struct sigaction previous_[4] {};  // one per handled signal
    struct sigaction previousPipe_ {};
    struct sigaction previousFileSize_ {};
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

// The table of temporaries; call with the signals held. rememberTemporary
// returns the entry, or -1 when the table (1024 entries) is full; `folder`
// must stay open until the entry is forgotten. `file` is the temporary's
// identity (its fstat): a signal removes what stands at the name only while
// it is still that file, so a name moved meanwhile by another process never
// costs anyone else's file.
int rememberTemporary(int folder, const char* name, const struct stat& file);
void forgetTemporary(int entry);

}  // namespace standin

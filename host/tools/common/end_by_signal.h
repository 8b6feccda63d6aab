#pragma once
// Ends the process by `signal` as if it had not been caught: its default
// action restored, the signal unblocked and raised, so that the parent sees
// the signal (a shell reports 128 + signal) and a core dump is written
// where the default action and the limits make one. For a handler that has
// cleaned up, and for code acting on a signal a handler recorded.
// Async-signal-safe: only sigaction(), pthread_sigmask(), raise() and
// _exit() (should the default action not end the process).
namespace standin {

[[noreturn]] void endBySignal(int signal);

}  // namespace standin

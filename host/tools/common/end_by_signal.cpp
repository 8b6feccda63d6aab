#include "host/tools/common/end_by_signal.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace standin {

void endBySignal(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);  // only if the default action did not end the process
}

}  // namespace standin

#pragma once
// Waiting for a test's child process without ever hanging the test: a child
// still running after the limit is killed (SIGKILL) and reported as hung, so
// a hang fails the test instead of being waited out.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace child_wait {

// Waits for `pid`. True, with its wait status in `status`, when it ended
// within `limit`; false when it was still running and was killed.
inline bool endsWithin(pid_t pid, int& status, std::chrono::seconds limit = std::chrono::minutes(1)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace child_wait

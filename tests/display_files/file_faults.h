#pragma once
// Failures the file tests make themselves, inside their own folder or a
// child process, never on a system device or a shared path: a file-size
// limit (writes past it fail), a FIFO held open, a socket, a symbolic link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/child_wait.h"

namespace file_faults {

namespace fs = std::filesystem;

// Exit codes of inChild besides what the work returns.
constexpr int kSlow = 120;  // the work took longer than a second
constexpr int kHung = 121;  // the child did not end within a minute and was killed
constexpr int kDied = 122;  // the child ended by a signal

// Runs `work` in a child process and returns its result (0 .. 119), kSlow
// when the work did not return within a second, kHung or kDied. With a
// limit, the child's files cannot grow past `fileSizeLimit` bytes: SIGXFSZ
// is ignored, so a write past the limit fails (EFBIG) instead of killing it.
// The child leaves by _exit: nothing of the test program runs twice.
inline int inChild(const std::function<int()>& work, long fileSizeLimit = -1) {
    const pid_t pid = fork();
    if (pid < 0) return kDied;
    if (pid == 0) {
        if (fileSizeLimit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kDied);
        }
        const auto start = std::chrono::steady_clock::now();
        const int result = work();
        const bool slow = std::chrono::steady_clock::now() - start > std::chrono::seconds(1);
        _exit(slow ? kSlow : result);
    }
    int status = 0;
    if (!child_wait::endsWithin(pid, status)) return kHung;
    return WIFEXITED(status) ? WEXITSTATUS(status) : kDied;
}

// A FIFO in the test's folder, held open for reading and writing (Linux
// allows O_RDWR on a FIFO), so that a writer would not wait for a reader and
// whatever it wrote stays in the FIFO to be counted.
class HeldFifo {
public:
    explicit HeldFifo(const fs::path& path) {
        if (mkfifo(path.c_str(), 0600) == 0) fd = open(path.c_str(), O_RDWR | O_NONBLOCK);
    }
    ~HeldFifo() {
        if (fd >= 0) close(fd);
    }
    bool ok() const { return fd >= 0; }
    bool put(const std::vector<uint8_t>& bytes) const {
        return write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    // Everything in the FIFO now, taken out.
    std::vector<uint8_t> take() const {
        std::vector<uint8_t> out;
        uint8_t chunk[4096];
        for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) out.insert(out.end(), chunk, chunk + n);
        return out;
    }

private:
    int fd = -1;
};

// A UNIX socket bound at `path` in the test's folder. A socket address holds
// at most 107 bytes of path, which a long temporary folder passes, so the
// socket is bound by its bare name from a child that changes to the folder:
// the child shares the socket, so this process holds it bound, and this
// process's working folder stays. A socket that cannot be bound fails the
// test, saying why.
class BoundSocket {
public:
    explicit BoundSocket(const fs::path& path) {
        const std::string name = path.filename().string();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.empty() || name.size() >= sizeof address.sun_path) {
            fail(path, "the name does not fit a socket address");
            return;
        }
        std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
        const fs::path parent = path.parent_path();
        const int folder = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            fail(path, std::string("cannot open its folder: ") + std::strerror(errno));
            return;
        }
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int error = fd < 0 ? errno : bindInFolder(folder, address);
        close(folder);
        if (error != 0) {
            fail(path, std::strerror(error));
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    ~BoundSocket() {
        if (fd >= 0) close(fd);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    bool ok() const { return fd >= 0; }

private:
    // 0, or the errno of the child's fchdir or bind (the child does nothing
    // else, so it is safe in a process with threads).
    int bindInFolder(int folder, const sockaddr_un& address) const {
        const pid_t pid = fork();
        if (pid < 0) return errno;
        if (pid == 0) {
            if (fchdir(folder) != 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
                _exit(errno > 0 && errno < 256 ? errno : EIO);
            _exit(0);
        }
        int status = 0;
        if (!child_wait::endsWithin(pid, status) || !WIFEXITED(status)) return ECHILD;
        return WEXITSTATUS(status);
    }
    static void fail(const fs::path& path, const std::string& why) {
        ADD_FAILURE() << "cannot bind a socket at " << path << ": " << why;
    }

    int fd = -1;
};

// The names in a folder: a failed save must leave no temporary file behind.
inline std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace file_faults

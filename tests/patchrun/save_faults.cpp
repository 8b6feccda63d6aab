// Faults a test injects into a `qsm-host patchrun` child (LD_PRELOAD of
// this library), for the failures no folder or user can make on demand.
// QSM_SAVE_FAULT names them, separated by commas:
//
//   old-file-stays[:<part>]   removing a hidden temporary's name (".*.tmp",
//                             holding <part> where given) fails with EIO, as
//                             after an exchange the old file is removed under
//                             that name;
//   hidden-name-retaken       as old-file-stays, but the removal fails because
//                             another process has just moved the old file
//                             away to ".moved-old" and made a folder under
//                             its hidden name;
//   exchange-fails:<part>     exchanging a file with a target whose name
//                             holds <part> (renameat2 RENAME_EXCHANGE) fails
//                             with EIO;
//   signal-at-exchange:<signal>
//                             the first exchange raises <signal> (a number)
//                             first, once;
//   folder-at-hidden-name     right after the first exchange another process
//                             moves the old file away from the temporary's
//                             name to ".moved-old", makes a folder there and
//                             removes the target (the new file);
//   folder-sync-fails         fsync and fdatasync of a folder, and syncfs,
//                             fail with EIO;
//   no-unnamed-file           an O_TMPFILE open fails with EOPNOTSUPP, as on
//                             a file system without unnamed files;
//   acl-not-copied            setting a file's access ACL (fsetxattr of
//                             "system.posix_acl_access") fails with ENOSPC,
//                             as on a file system whose attribute space is
//                             full;
//   no-getxattrat             the system call getxattrat fails with ENOSYS,
//                             as on a kernel before Linux 6.13;
//   name-taken                another save takes a free name between the
//                             check and the rename: at the first rename that
//                             may not replace (renameat2 RENAME_NOREPLACE) a
//                             regular file holding "another save's file" is
//                             created at the target's name first;
//   names-move-during-exchange
//                             another process renames names in the folder
//                             while a file is exchanged with its target: at
//                             the first exchange the target is moved aside
//                             to ".moved-old" and a link planted at its name;
//                             at the second (the save putting it back) the
//                             file at the target is moved aside to
//                             ".moved-new" and ".moved-old" moved back;
//   signal:<part>:<signal>    the first write to a file created under a name
//                             that holds <part> raises <signal> (a number)
//                             in the writing thread, once.
//   signal-last-write:<part>:<signal>
//                             as signal:<part>:<signal>, and that write must
//                             be the file's last: should the process live on
//                             past the signal and write, pwrite, fsync or
//                             fdatasync that file again, it exits at once
//                             with status 86 (the signal was held while the
//                             run went on with its file).
//
// Everything else passes through to the C library.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

bool faultNamed(const char* name) {
    const char* all = getenv("QSM_SAVE_FAULT");
    if (!all) return false;
    const size_t length = strlen(name);
    for (const char* at = all; (at = strstr(at, name)) != nullptr; at += length)
        if ((at == all || at[-1] == ',') && (at[length] == '\0' || at[length] == ',' || at[length] == ':')) return true;
    return false;
}

// The text after "<name>:" in QSM_SAVE_FAULT, up to the next comma; "" for
// the fault given without one. *named: whether it is given at all.
std::string faultSetting(const char* name, bool* named) {
    *named = faultNamed(name);
    if (!*named) return "";
    const char* all = getenv("QSM_SAVE_FAULT");
    const size_t length = strlen(name);
    for (const char* at = all; (at = strstr(at, name)) != nullptr; at += length) {
        if ((at != all && at[-1] != ',') || at[length] != ':') continue;
        const char* setting = at + length + 1;
        const char* end = strchr(setting, ',');
        return end ? std::string(setting, size_t(end - setting)) : std::string(setting);
    }
    return "";
}

// Whether the fault `name` is given and, where it has a setting, `text`
// holds it.
bool faultFor(const char* name, const char* text) {
    bool named = false;
    const std::string part = faultSetting(name, &named);
    return named && strstr(text, part.c_str()) != nullptr;
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool isFolder(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool hiddenTemporary(const char* name) {
    const char* base = strrchr(name, '/');
    base = base ? base + 1 : name;
    const size_t length = strlen(base);
    return base[0] == '.' && length > 4 && strcmp(base + length - 4, ".tmp") == 0;
}

// signal:<part>:<signal>: the descriptor of the file created under a name
// holding <part>, until its first write.
std::atomic<int> g_signalFile{-1};
std::atomic<bool> g_signalled{false};

// The <part> and <signal> of a fault given as <fault>:<part>:<signal>;
// false where it is not given so.
bool partAndSignal(const char* fault, std::string& part, int& signal) {
    bool named = false;
    const std::string setting = faultSetting(fault, &named);
    const size_t colon = setting.find(':');
    if (!named || colon == std::string::npos) return false;
    part = setting.substr(0, colon);
    signal = atoi(setting.c_str() + colon + 1);
    return true;
}

void noteCreated(const char* path, int flags, int fd) {
    std::string part;
    int signal = 0;
    if (fd < 0 || !(flags & O_CREAT) || g_signalled || !partAndSignal("signal", part, signal)) return;
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    if (strstr(base, part.c_str())) g_signalFile = fd;
}

void beforeWrite(int fd) {
    std::string part;
    int signal = 0;
    if (fd < 0 || fd != g_signalFile || g_signalled.exchange(true) || !partAndSignal("signal", part, signal)) return;
    raise(signal);
}

// signal-last-write:<part>:<signal>: the descriptor of the first file
// created under a name holding <part>, and whether its signal was raised.
constexpr int kWentOnAfterSignal = 86;
std::atomic<int> g_lastWriteFile{-1};
std::atomic<bool> g_lastWriteSignalled{false};

void noteLastWriteFile(const char* path, int flags, int fd) {
    if (fd < 0 || !(flags & O_CREAT) || g_lastWriteFile >= 0 || !faultNamed("signal-last-write")) return;
    std::string part;
    int signal = 0;
    if (!partAndSignal("signal-last-write", part, signal)) return;
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    if (strstr(base, part.c_str())) g_lastWriteFile = fd;
}

// Before a write (or, with `write` false, a sync) of `fd`.
void beforeLastWrite(int fd, bool write) {
    if (fd < 0 || fd != g_lastWriteFile) return;
    if (g_lastWriteSignalled) _exit(kWentOnAfterSignal);
    if (!write) return;
    std::string part;
    int signal = 0;
    if (!partAndSignal("signal-last-write", part, signal)) return;
    g_lastWriteSignalled = true;
    raise(signal);
}

std::atomic<int> g_exchanges{0};
std::atomic<bool> g_nameTaken{false};
std::atomic<bool> g_exchangeSignalled{false};
std::atomic<bool> g_folderPlanted{false};

// name-taken: the other save's file, made as that save would make it.
void takeName(int folder, const char* name) {
    const int fd =
        next<int (*)(int, const char*, int, ...)>("openat")(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    static const char kOther[] = "another save's file";
    next<ssize_t (*)(int, const void*, size_t)>("write")(fd, kOther, sizeof kOther - 1);
    close(fd);
}

}  // namespace

// Exported whatever visibility the build gives symbols by default (the
// project hides them), or the preload would replace nothing.
#pragma GCC visibility push(default)
extern "C" {

int unlinkat(int folder, const char* name, int flags) {
    if (flags == 0 && hiddenTemporary(name) && faultFor("old-file-stays", name)) {
        errno = EIO;
        return -1;
    }
    if (flags == 0 && hiddenTemporary(name) && faultNamed("hidden-name-retaken")) {
        renameat(folder, name, folder, ".moved-old");
        mkdirat(folder, name, 0700);
    }
    return next<int (*)(int, const char*, int)>("unlinkat")(folder, name, flags);
}

int fsync(int fd) {
    beforeLastWrite(fd, false);
    if (faultNamed("folder-sync-fails") && isFolder(fd)) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    beforeLastWrite(fd, false);
    if (faultNamed("folder-sync-fails") && isFolder(fd)) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int)>("fdatasync")(fd);
}

int syncfs(int fd) {
    if (faultNamed("folder-sync-fails")) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int)>("syncfs")(fd);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    if ((flags & RENAME_NOREPLACE) && faultNamed("name-taken") && !g_nameTaken.exchange(true)) takeName(toFolder, to);
    if (flags & RENAME_EXCHANGE) {
        bool named = false;
        const std::string signal = faultSetting("signal-at-exchange", &named);
        if (named && !g_exchangeSignalled.exchange(true)) raise(atoi(signal.c_str()));
        if (faultFor("exchange-fails", to)) {
            errno = EIO;
            return -1;
        }
    }
    if ((flags & RENAME_EXCHANGE) && faultNamed("folder-at-hidden-name") && !g_folderPlanted.exchange(true)) {
        const int done = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
            fromFolder, from, toFolder, to, flags);
        if (done == 0) {
            renameat(fromFolder, from, fromFolder, ".moved-old");
            mkdirat(fromFolder, from, 0700);
            next<int (*)(int, const char*, int)>("unlinkat")(toFolder, to, 0);
        }
        return done;
    }
    if ((flags & RENAME_EXCHANGE) && faultNamed("names-move-during-exchange")) {
        const int n = g_exchanges++;
        if (n == 0) {
            renameat(toFolder, to, toFolder, ".moved-old");
            symlinkat("elsewhere", toFolder, to);
        } else if (n == 1) {
            renameat(toFolder, to, toFolder, ".moved-new");
            renameat(toFolder, ".moved-old", toFolder, to);
        }
    }
    return next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromFolder, from, toFolder, to,
                                                                                  flags);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    if (faultNamed("acl-not-copied") && strcmp(name, "system.posix_acl_access") == 0) {
        errno = ENOSPC;
        return -1;
    }
    return next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(fd, name, value, size, flags);
}

// The C library's system-call entry, for no-getxattrat: six arguments are
// passed on, as many as any call takes (those not given are whatever the
// caller's registers held, which the call ignores).
long syscall(long number, ...) {
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& each : a) each = va_arg(args, long);
    va_end(args);
    if (number == 464 && faultNamed("no-getxattrat")) {  // getxattrat on x86-64
        errno = ENOSYS;
        return -1;
    }
    return next<long (*)(long, ...)>("syscall")(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// The mode argument, which only a call that may create a file passes.
#define QSM_OPEN_WITH_MODE(flags, mode)                                  \
    mode_t mode = 0;                                                     \
    if (((flags) & O_CREAT) || ((flags) & O_TMPFILE) == O_TMPFILE) {    \
        va_list args;                                                    \
        va_start(args, flags);                                           \
        mode = va_arg(args, mode_t);                                     \
        va_end(args);                                                    \
    }

int openat(int folder, const char* path, int flags, ...) {
    QSM_OPEN_WITH_MODE(flags, mode)
    if ((flags & O_TMPFILE) == O_TMPFILE && faultNamed("no-unnamed-file")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int fd = next<int (*)(int, const char*, int, ...)>("openat")(folder, path, flags, mode);
    noteCreated(path, flags, fd);
    noteLastWriteFile(path, flags, fd);
    return fd;
}

int open(const char* path, int flags, ...) {
    QSM_OPEN_WITH_MODE(flags, mode)
    const int fd = next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
    noteCreated(path, flags, fd);
    noteLastWriteFile(path, flags, fd);
    return fd;
}

ssize_t write(int fd, const void* bytes, size_t count) {
    beforeWrite(fd);
    beforeLastWrite(fd, true);
    return next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at) {
    beforeWrite(fd);
    beforeLastWrite(fd, true);
    return next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, bytes, count, at);
}

}  // extern "C"
#pragma GCC visibility pop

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
//   temporary-stays:<part>    removing a hidden temporary's name holding
//                             <part> fails with EBUSY, as where a file is
//                             mounted over it: a new file the run abandons
//                             stays;
//   exchange-fails:<part>     exchanging a file with a target whose name
//                             holds <part> (renameat2 RENAME_EXCHANGE) fails
//                             with EIO;
//   acl-changed-at-exchange:<part>:<uid>
//                             at the first exchange with a target whose name
//                             holds <part>, the target's owner first gives it
//                             an access ACL denying user <uid> everything
//                             (user:<uid>:---), the rest made from its mode
//                             and the mask as setfacl makes it, so that the
//                             mode reads as before (a target without an ACL);
//   hidden-name-unseen        after the first exchange, the first look at a
//                             hidden temporary's name (fstatat, fstatat64,
//                             or before glibc 2.33 __fxstatat and
//                             __fxstatat64) fails with EIO;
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
// A fault that takes a <part> may be given more than once, one <part> each:
// it then holds for any of them.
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
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Calls `each` with the fault `name`'s setting for every time QSM_SAVE_FAULT
// (faults separated by commas) gives it: the text after "<name>:" up to the
// next comma, empty where it is given without one; stops once `each`
// returns true. Whether it did. Allocates nothing: a signal handler's
// unlinkat comes here.
template <typename Each>
bool anyGiven(const char* name, const Each& each) {
    const char* all = getenv("QSM_SAVE_FAULT");
    if (!all) return false;
    const size_t length = strlen(name);
    for (const char* at = all; (at = strstr(at, name)) != nullptr; at += length) {
        const char after = at[length];
        if ((at != all && at[-1] != ',') || (after != '\0' && after != ',' && after != ':')) continue;
        const char* setting = after == ':' ? at + length + 1 : at + length;
        const char* end = strchr(setting, ',');
        if (each(std::string_view(setting, end ? size_t(end - setting) : strlen(setting)))) return true;
    }
    return false;
}

bool faultNamed(const char* name) {
    return anyGiven(name, [](std::string_view) { return true; });
}

// The fault's setting where it is given (the first, where it is given more
// than once); *named: whether it is given at all.
std::string faultSetting(const char* name, bool* named) {
    std::string_view found;
    *named = anyGiven(name, [&found](std::string_view setting) {
        found = setting;
        return true;
    });
    return std::string(found);
}

// Whether the fault `name` is given without a setting, or with one that
// `text` holds (any of them, where it is given more than once).
bool faultFor(const char* name, const char* text) {
    const std::string_view holder(text);
    return anyGiven(name, [holder](std::string_view part) { return holder.find(part) != std::string_view::npos; });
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

// The <part> and <number> of a fault given as <fault>:<part>:<number>;
// false where it is not given so.
bool partAndNumber(const char* fault, std::string& part, int& number) {
    bool named = false;
    const std::string setting = faultSetting(fault, &named);
    const size_t colon = setting.find(':');
    if (!named || colon == std::string::npos) return false;
    part = setting.substr(0, colon);
    number = atoi(setting.c_str() + colon + 1);
    return true;
}

void noteCreated(const char* path, int flags, int fd) {
    std::string part;
    int signal = 0;
    if (fd < 0 || !(flags & O_CREAT) || g_signalled || !partAndNumber("signal", part, signal)) return;
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    if (strstr(base, part.c_str())) g_signalFile = fd;
}

void beforeWrite(int fd) {
    std::string part;
    int signal = 0;
    if (fd < 0 || fd != g_signalFile || g_signalled.exchange(true) || !partAndNumber("signal", part, signal)) return;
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
    if (!partAndNumber("signal-last-write", part, signal)) return;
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
    if (!partAndNumber("signal-last-write", part, signal)) return;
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

// acl-changed-at-exchange: what the target's owner does, as setfacl -m
// u:<uid>:--- would on a file without an ACL: user::, group:: and other::
// from its mode, the named entry, and a mask of the group class's union
// (the group's own bits, the named entry adding none), which the mode's
// group bits then show, as before.
std::atomic<bool> g_aclChanged{false};

void denyUser(int folder, const char* name, uid_t uid) {
    const int fd = next<int (*)(int, const char*, int, ...)>("openat")(folder, name,
                                                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0) {
        const unsigned owner = (st.st_mode >> 6) & 7, group = (st.st_mode >> 3) & 7, other = st.st_mode & 7;
        const struct {
            unsigned tag, permissions;
            uint32_t id;
        } entries[] = {{1, owner, ~0u}, {2, 0, uint32_t(uid)}, {4, group, ~0u}, {0x10, group, ~0u}, {0x20, other, ~0u}};
        std::string acl("\x02\0\0\0", 4);  // version 2, then {tag, permissions, id}, little-endian
        for (const auto& e : entries) {
            const unsigned char entry[8] = {
                uint8_t(e.tag), uint8_t(e.tag >> 8), uint8_t(e.permissions), 0,
                uint8_t(e.id),  uint8_t(e.id >> 8),  uint8_t(e.id >> 16),    uint8_t(e.id >> 24),
            };
            acl.append(reinterpret_cast<const char*>(entry), sizeof entry);
        }
        next<int (*)(int, const char*, const void*, size_t, int)>("fsetxattr")(fd, "system.posix_acl_access",
                                                                             acl.data(), acl.size(), 0);
    }
    close(fd);
}

// hidden-name-unseen: whether an exchange has been made, and whether this
// look at `name` is the one that fails.
std::atomic<bool> g_exchanged{false};
std::atomic<bool> g_unseen{false};

bool lookFails(const char* name) {
    return g_exchanged && hiddenTemporary(name) && faultNamed("hidden-name-unseen") && !g_unseen.exchange(true);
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
    if (flags == 0 && hiddenTemporary(name) && faultFor("temporary-stays", name)) {
        errno = EBUSY;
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
        std::string part;
        int uid = 0;
        if (partAndNumber("acl-changed-at-exchange", part, uid) && strstr(to, part.c_str()) &&
            !g_aclChanged.exchange(true))
            denyUser(toFolder, to, uid_t(uid));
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
    const int done = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromFolder, from,
                                                                                            toFolder, to, flags);
    if (done == 0 && (flags & RENAME_EXCHANGE)) g_exchanged = true;
    return done;
}

// The entry points a look at a name reaches: fstatat and fstatat64 (one
// function on 64-bit systems, both exported), and, in programs built
// before glibc 2.33, the versioned __fxstatat and __fxstatat64.
int fstatat(int folder, const char* name, struct stat* st, int flags) {
    if (lookFails(name)) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int, const char*, struct stat*, int)>("fstatat")(folder, name, st, flags);
}

int fstatat64(int folder, const char* name, struct stat64* st, int flags) {
    if (lookFails(name)) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int, const char*, struct stat64*, int)>("fstatat64")(folder, name, st, flags);
}

int __fxstatat(int version, int folder, const char* name, struct stat* st, int flags) {
    if (lookFails(name)) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int, int, const char*, struct stat*, int)>("__fxstatat")(version, folder, name, st, flags);
}

int __fxstatat64(int version, int folder, const char* name, struct stat64* st, int flags) {
    if (lookFails(name)) {
        errno = EIO;
        return -1;
    }
    return next<int (*)(int, int, const char*, struct stat64*, int)>("__fxstatat64")(version, folder, name, st, flags);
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

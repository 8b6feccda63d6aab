#include "displays/files/posix/save_steps.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#if !defined(RENAME_NOREPLACE)
#define RENAME_NOREPLACE (1 << 0)
#endif
#if !defined(RENAME_EXCHANGE)
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace save_steps {

namespace {

// The system call itself: older C libraries (and some of the configurations
// built here) have no wrapper for it.
int renameWithFlags(int folder, const char* from, const char* to, unsigned flags) {
#if defined(SYS_renameat2)
    return static_cast<int>(::syscall(SYS_renameat2, folder, from, folder, to, flags));
#else
    (void)folder, (void)from, (void)to, (void)flags;
    errno = ENOSYS;
    return -1;
#endif
}

// renameat2 without the flags this kernel or file system offers.
bool flagsUnsupported(int error) { return error == EINVAL || error == ENOSYS; }

// The umask, read without changing it (umask() sets it for every thread):
// /proc/self/status says it since Linux 4.7; otherwise the common 022.
mode_t currentUmask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 022;
    char text[4096];
    ssize_t length = 0;
    for (ssize_t n; length < ssize_t(sizeof text - 1) &&
                    ((n = ::read(fd, text + length, sizeof text - 1 - size_t(length))) > 0 || (n < 0 && errno == EINTR));)
        if (n > 0) length += n;
    ::close(fd);
    text[length] = '\0';
    const char* line = std::strstr(text, "\nUmask:");
    return line ? static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8) & 0777) : 022;
}

// The fallback where no flag is offered: the check, then a plain rename.
Placed checkedRename(int folder, const char* temporary, const char* target, bool mayReplace, int* error) {
    const Kind kind = kindAt(folder, target);
    if (kind == Kind::Unknown) {
        *error = errno;
        return Placed::Failed;
    }
    if (kind != Kind::Missing && !(mayReplace && kind == Kind::Writable)) return Placed::Refused;
    if (::renameat(folder, temporary, folder, target) != 0) {
        *error = errno;
        return Placed::Failed;
    }
    return Placed::Yes;
}

}  // namespace

Kind kindAt(int folder, const char* name, struct stat* info) {
    struct stat local {};
    struct stat& st = info ? *info : local;
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Kind::Missing : Kind::Unknown;
    if (S_ISREG(st.st_mode))
        return ::faccessat(folder, name, W_OK, AT_EACCESS) == 0 ? Kind::Writable : Kind::Protected;
    return S_ISLNK(st.st_mode) ? Kind::Link : Kind::Other;
}

int createPrivate(int folder, const char* name) {
    return ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
}

int giveAccess(int fd, const struct stat* model) {
    if (!model) return ::fchmod(fd, 0666 & ~currentUmask()) == 0 ? 0 : errno;
    // Owner and group first: a change of either clears the set-id bits the
    // mode then restores. A user who is not root may not give a file away,
    // but may give it a group it is in: then the group alone.
    if (::fchown(fd, model->st_uid, model->st_gid) != 0) {
        if (errno != EPERM) return errno;
        if (::fchown(fd, static_cast<uid_t>(-1), model->st_gid) != 0 && errno != EPERM) return errno;
    }
    if (::fchmod(fd, model->st_mode & 07777) != 0 && errno != EPERM) return errno;
    return 0;
}

Placed exchangeWithRegular(int folder, const char* temporary, const char* target, int* error) {
    if (renameWithFlags(folder, temporary, target, RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) return takeFreeName(folder, temporary, target, error);  // the target went meanwhile
        if (flagsUnsupported(errno)) return checkedRename(folder, temporary, target, true, error);
        *error = errno;
        return Placed::Failed;
    }
    // What was at the target now has the temporary's name.
    struct stat old {};
    if (::fstatat(folder, temporary, &old, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(old.st_mode)) {
        ::unlinkat(folder, temporary, 0);  // the replaced file (or nothing: someone removed it)
        return Placed::Yes;
    }
    // Planted after the check: put it back. Should even that fail, the new
    // file stays in place and what was planted keeps the temporary's name.
    if (renameWithFlags(folder, temporary, target, RENAME_EXCHANGE) != 0) return Placed::Yes;
    return Placed::Refused;
}

Placed takeFreeName(int folder, const char* temporary, const char* target, int* error) {
    if (renameWithFlags(folder, temporary, target, RENAME_NOREPLACE) == 0) return Placed::Yes;
    if (errno == EEXIST) return Placed::Refused;  // something appeared meanwhile
    if (flagsUnsupported(errno)) return checkedRename(folder, temporary, target, false, error);
    *error = errno;
    return Placed::Failed;
}

Placed putInPlace(int folder, const char* temporary, const char* target, int* error) {
    *error = 0;
    Placed placed = Placed::Refused;
    switch (kindAt(folder, target)) {
    case Kind::Missing: placed = takeFreeName(folder, temporary, target, error); break;
    case Kind::Writable: placed = exchangeWithRegular(folder, temporary, target, error); break;
    case Kind::Unknown:
        *error = errno;
        return Placed::Failed;
    default: return Placed::Refused;
    }
    if (placed == Placed::Yes) syncFolder(folder);  // the save is made either way: the file is in place
    return placed;
}

int syncFolder(int folder) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES ? 0 : errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

}  // namespace save_steps

#include "displays/files/posix/save_steps.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if !defined(RENAME_NOREPLACE)
#define RENAME_NOREPLACE (1 << 0)
#endif
#if !defined(RENAME_EXCHANGE)
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace save_steps {

namespace {

// renameat2 without the flags this kernel or file system offers.
bool flagsUnsupported(int error) { return error == EINVAL || error == ENOSYS; }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` holds the open file `file`. Unknown (the name gone, the
// file not readable) counts as no.
bool holds(int folder, const char* name, int file) {
    struct stat own {}, at {};
    return ::fstat(file, &own) == 0 && ::fstatat(folder, name, &at, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(own, at);
}

// ---- Access -------------------------------------------------------------

// The umask, read without changing it (umask() sets it for every thread):
// /proc/self/status says it since Linux 4.7. False where it cannot be read.
bool readUmask(mode_t* mask) {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[4096];
    ssize_t length = 0;
    for (ssize_t n; length < ssize_t(sizeof text - 1) &&
                    ((n = ::read(fd, text + length, sizeof text - 1 - size_t(length))) > 0 || (n < 0 && errno == EINTR));)
        if (n > 0) length += n;
    ::close(fd);
    text[length] = '\0';
    const char* line = std::strstr(text, "\nUmask:");
    if (!line) return false;
    *mask = static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8) & 0777);
    return true;
}

// What a plain create (mode 0666) in `folder` gives a new file: 0666 less
// the umask; where the umask cannot be read, the mode of an unnamed file
// created there (the umask, or the folder's default ACL, applied by the
// kernel), which never has a name; 0600 where even that is refused.
mode_t newFileMode(int folder) {
    mode_t mask = 0;
    if (readUmask(&mask)) return 0666 & ~mask;
    const int probe = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (probe < 0) return 0600;
    struct stat st {};
    const bool seen = ::fstat(probe, &st) == 0;
    ::close(probe);
    return seen ? st.st_mode & 0777 : 0600;
}

// A POSIX access ACL as the kernel stores it in the attribute
// "system.posix_acl_access": a 4-byte version (2), then 8-byte entries
// {u16 tag, u16 permissions, u32 id}, little-endian on these machines.
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr uint16_t kAclGroupObj = 0x04, kAclOther = 0x20;
constexpr size_t kAclHeader = 4, kAclEntry = 8;

uint16_t aclPermissions(const std::vector<unsigned char>& acl, uint16_t tag) {
    for (size_t at = kAclHeader; at + kAclEntry <= acl.size(); at += kAclEntry) {
        uint16_t entryTag = 0, permissions = 0;
        std::memcpy(&entryTag, &acl[at], 2);
        std::memcpy(&permissions, &acl[at + 2], 2);
        if (entryTag == tag) return permissions & 7;
    }
    return 0;
}

void limitAclPermissions(std::vector<unsigned char>& acl, uint16_t tag, uint16_t most) {
    for (size_t at = kAclHeader; at + kAclEntry <= acl.size(); at += kAclEntry) {
        uint16_t entryTag = 0, permissions = 0;
        std::memcpy(&entryTag, &acl[at], 2);
        std::memcpy(&permissions, &acl[at + 2], 2);
        if (entryTag != tag) continue;
        permissions &= most;
        std::memcpy(&acl[at + 2], &permissions, 2);
    }
}

// getxattrat(2) (Linux 6.13; the same number on x86-64 and i386), which
// reads an attribute of a name in a folder without opening the file.
long getAttributeAt(int folder, const char* name, const char* attribute, void* value, size_t size) {
#if defined(__x86_64__) || defined(__i386__)
    struct {
        uint64_t value;
        uint32_t size;
        uint32_t flags;
    } args{static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)), static_cast<uint32_t>(size), 0};
    return ::syscall(464, folder, name, AT_SYMLINK_NOFOLLOW, attribute, &args, sizeof args);
#else
    (void)folder, (void)name, (void)attribute, (void)value, (void)size;
    errno = ENOSYS;
    return -1;
#endif
}

enum class Acl { None, Read, Unknown };
// The access ACL of the regular file `name`: by getxattrat, or where the
// kernel has none (or a system-call filter refuses it, EPERM, which reading
// an ACL never is otherwise) through the file opened for reading.
Acl readAcl(int folder, const char* name, std::vector<unsigned char>& acl) {
    for (size_t size = 1024;; size *= 4) {
        acl.resize(size);
        long got = getAttributeAt(folder, name, kAccessAcl, acl.data(), size);
        if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
            const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) return Acl::Unknown;
            got = ::fgetxattr(fd, kAccessAcl, acl.data(), size);
            const int error = errno;
            ::close(fd);
            errno = error;
        }
        if (got >= 0) {
            acl.resize(size_t(got));
            return Acl::Read;
        }
        if (errno == ENODATA || errno == EOPNOTSUPP) return Acl::None;
        if (errno != ERANGE || size >= 65536) return Acl::Unknown;
    }
}

// Removes an access ACL the new file inherited from its folder's default
// ACL; none there is no failure.
int removeAcl(int fd) {
    return ::fremovexattr(fd, kAccessAcl) == 0 || errno == ENODATA || errno == EOPNOTSUPP ? 0 : errno;
}

// ---- What cannot be replaced --------------------------------------------

// Whether the process may act as the owner of any file (CAP_FOWNER in its
// effective set), as a sticky folder's check allows.
bool mayOverrideOwnership() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_FOWNER / 32].effective >> (CAP_FOWNER % 32)) & 1;
}

// Why a new file cannot take `name` in `folder` (target: its fstatat, null
// for a free name), or null when nothing stands in the way.
const char* obstacle(int folder, const char* name, const struct stat* target) {
    struct statx holder {};
    if (::statx(folder, "", AT_EMPTY_PATH, STATX_MODE | STATX_UID, &holder) == 0 &&
        (holder.stx_attributes & holder.stx_attributes_mask & STATX_ATTR_APPEND))
        return "its folder is append-only";
    if (!target) return nullptr;
    struct statx file {};
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_MODE, &file) == 0) {
        const auto flags = file.stx_attributes & file.stx_attributes_mask;
        if (flags & STATX_ATTR_IMMUTABLE) return "it is immutable";
        if (flags & STATX_ATTR_APPEND) return "it is append-only";
    }
    const uid_t self = ::geteuid();
    if ((holder.stx_mode & S_ISVTX) && self != holder.stx_uid && self != target->st_uid && !mayOverrideOwnership())
        return "its folder is sticky and this user owns neither the folder nor the file";
    return nullptr;
}

// ---- Putting in place ---------------------------------------------------

int renameWithin(int folder, const char* from, const char* to, unsigned flags) {
    return ::renameat2(folder, from, folder, to, flags);
}

// The fallback where no flag is offered: the check, then a plain rename.
Placement checkedRename(int folder, const char* temporary, const char* target, bool mayReplace) {
    Placement p;
    const Kind kind = kindAt(folder, target);
    if (kind == Kind::Unknown) {
        p.error = errno;
        return p;
    }
    if (kind != Kind::Missing && !(mayReplace && kind == Kind::Writable)) {
        p.placed = Placed::Refused;
        return p;
    }
    if (::renameat(folder, temporary, folder, target) != 0) {
        p.error = errno;
        return p;
    }
    p.placed = Placed::Yes;
    return p;
}

}  // namespace

Kind kindAt(int folder, const char* name, struct stat* info, const char** why) {
    struct stat local {};
    struct stat& st = info ? *info : local;
    const char* unused = nullptr;
    const char*& reason = why ? *why : unused;
    reason = nullptr;
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return Kind::Unknown;
        reason = obstacle(folder, name, nullptr);
        return reason ? Kind::Unreplaceable : Kind::Missing;
    }
    if (S_ISLNK(st.st_mode)) return Kind::Link;
    if (!S_ISREG(st.st_mode)) return Kind::Other;
    if ((reason = obstacle(folder, name, &st)) != nullptr) return Kind::Unreplaceable;
    if (::faccessat(folder, name, W_OK, AT_EACCESS) == 0) return Kind::Writable;
    reason = std::strerror(errno);
    return Kind::Protected;
}

int createPrivate(int folder, const char* name) {
    return ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
}

int giveAccess(int fd, int folder, const char* target, const struct stat* model) {
    if (!model) return ::fchmod(fd, newFileMode(folder)) == 0 ? 0 : errno;
    // Owner and group first: a change of either clears the set-id bits the
    // mode then restores. A user who is not root may not give a file away,
    // but may give it a group it is in: then the group alone.
    if (::fchown(fd, model->st_uid, model->st_gid) != 0) {
        if (errno != EPERM) return errno;
        if (::fchown(fd, static_cast<uid_t>(-1), model->st_gid) != 0 && errno != EPERM) return errno;
    }
    struct stat now {};
    if (::fstat(fd, &now) != 0) return errno;
    const bool ownerKept = now.st_uid == model->st_uid, groupKept = now.st_gid == model->st_gid;

    mode_t mode = model->st_mode & 07777;
    if (!ownerKept) mode &= ~mode_t(S_ISUID);
    if (!groupKept) mode &= ~mode_t(S_ISGID);
    const mode_t others = mode & 07;
    std::vector<unsigned char> acl;
    switch (readAcl(folder, target, acl)) {
    case Acl::Read: {
        // The mode's group bits are the ACL's mask, which the named entries
        // keep; only the owning group's entry speaks for the lost group.
        if (!groupKept) limitAclPermissions(acl, kAclGroupObj, aclPermissions(acl, kAclOther));
        if (::fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) == 0) break;
        if (const int error = removeAcl(fd)) return error;
        const mode_t group = aclPermissions(acl, kAclGroupObj);
        mode = (mode & ~mode_t(077)) | (group << 3) | aclPermissions(acl, kAclOther);
        break;
    }
    case Acl::None:
        if (const int error = removeAcl(fd)) return error;
        if (!groupKept) mode &= ~((~others & 07) << 3);
        break;
    case Acl::Unknown:
        if (const int error = removeAcl(fd)) return error;
        mode &= ~((~others & 07) << 3);
        break;
    }
    if (::fchmod(fd, mode) != 0 && errno != EPERM) return errno;
    return 0;
}

Placement exchangeWithRegular(int folder, const char* temporary, const char* target, int file) {
    Placement p;
    struct stat own {};
    if (::fstat(file, &own) != 0 || renameWithin(folder, temporary, target, RENAME_EXCHANGE) != 0) {
        if (errno == ENOENT) return takeFreeName(folder, temporary, target, file);  // the target went meanwhile
        if (flagsUnsupported(errno)) return checkedRename(folder, temporary, target, true);
        p.error = errno;
        return p;
    }
    // What was at the target now has the temporary's name.
    struct stat old {};
    if (::fstatat(folder, temporary, &old, AT_SYMLINK_NOFOLLOW) != 0) {
        p.placed = Placed::Yes;  // someone removed the old file
        return p;
    }
    if (sameFile(old, own)) {  // the target's name did not receive the new file
        p.placed = Placed::Moved;
        return p;
    }
    if (S_ISREG(old.st_mode)) {
        p.placed = Placed::Yes;
        if (::unlinkat(folder, temporary, 0) != 0) p.oldKept = errno;  // the replaced file
        return p;
    }
    // Planted after the check: put it back. Should even that fail, the new
    // file stays in place and what was planted keeps the temporary's name.
    if (renameWithin(folder, temporary, target, RENAME_EXCHANGE) != 0) {
        p.placed = Placed::Yes;
        p.oldKept = errno;
        return p;
    }
    p.placed = holds(folder, temporary, file) ? Placed::Refused : Placed::Moved;
    return p;
}

Placement takeFreeName(int folder, const char* temporary, const char* target, int file) {
    (void)file;
    Placement p;
    if (renameWithin(folder, temporary, target, RENAME_NOREPLACE) == 0) {
        p.placed = Placed::Yes;
        return p;
    }
    if (errno == EEXIST) {  // something appeared meanwhile
        struct stat st {};
        const bool regular = ::fstatat(folder, target, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        p.placed = regular ? Placed::Taken : Placed::Refused;
        return p;
    }
    if (flagsUnsupported(errno)) return checkedRename(folder, temporary, target, false);
    p.error = errno;
    return p;
}

Placement putInPlace(int folder, const char* temporary, const char* target, int file) {
    Placement p;
    switch (kindAt(folder, target)) {
    case Kind::Missing: p = takeFreeName(folder, temporary, target, file); break;
    case Kind::Writable: p = exchangeWithRegular(folder, temporary, target, file); break;
    case Kind::Unknown: p.error = errno; return p;
    default: p.placed = Placed::Refused; return p;
    }
    if (p.placed == Placed::Yes) p.notSynced = syncFolder(folder, file);
    return p;
}

int syncFolder(int folder, int file) {
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != EACCES) return errno;
        return ::syncfs(file) == 0 ? 0 : errno;  // the whole file system, the folder's entries with it
    }
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

bool removeOwn(int folder, const char* name, const struct stat& own) {
    struct stat at {};
    return ::fstatat(folder, name, &at, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(at, own) &&
           ::unlinkat(folder, name, 0) == 0;
}

}  // namespace save_steps

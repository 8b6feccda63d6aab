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

#include "displays/files/posix/file_access.h"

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

using file_access::Access;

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

// getxattrat(2) (Linux 6.13; the same number on x86-64 and i386), which
// reads an attribute of a name in a folder without opening it.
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
// An ACL attribute of the regular file `name` in `folder`, or of the folder
// itself where `name` is ".": by getxattrat, or where the kernel has none
// (or a system-call filter refuses it, EPERM, which reading an ACL never
// is otherwise) through the file opened for reading.
Acl readAcl(int folder, const char* name, const char* attribute, std::vector<unsigned char>& acl) {
    const bool itself = std::strcmp(name, ".") == 0;
    for (size_t size = 1024;; size *= 4) {
        acl.resize(size);
        long got = getAttributeAt(folder, name, attribute, acl.data(), size);
        if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
            const int fd = itself ? ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                  : ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) return Acl::Unknown;
            got = ::fgetxattr(fd, attribute, acl.data(), size);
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
    return ::fremovexattr(fd, file_access::kAccessAttribute) == 0 || errno == ENODATA || errno == EOPNOTSUPP ? 0
                                                                                                           : errno;
}

// Gives the open file `access` and the set-id bits `setId`: the ACL
// attribute where only it can hold the access, otherwise none (a default
// ACL the file inherited goes); where the attribute cannot be set, no ACL
// and the mode Access::flattened() gives. 0 or an errno.
int apply(int fd, const Access& access, mode_t setId) {
    mode_t mode = access.modeBits();
    if (access.extended()) {
        const std::vector<unsigned char> acl = access.attribute();
        if (::fsetxattr(fd, file_access::kAccessAttribute, acl.data(), acl.size(), 0) == 0)
            return ::fchmod(fd, mode | setId) == 0 ? 0 : errno;  // the set-id bits, which the ACL does not hold
        mode = access.flattened();
    }
    if (const int error = removeAcl(fd)) return error;
    return ::fchmod(fd, mode | setId) == 0 ? 0 : errno;
}

// A change of owner or group this process may not make: EPERM, or EINVAL
// where the id has no mapping in its user namespace.
bool notGiven(int error) { return error == EPERM || error == EINVAL; }

// What a plain create (mode 0666) in `folder` gives a new file: the mode and
// access ACL of an unnamed file created so, which the kernel gives the
// folder's default ACL or else the umask, and which never has a name. Where
// the file system has no unnamed files, what the folder's default ACL
// gives, or 0666 less the umask where the folder has none. False where
// neither can be known.
bool plainCreateAccess(int folder, Access* access) {
    std::vector<unsigned char> acl;
    const int probe = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (probe >= 0) {
        struct stat st {};
        bool known = ::fstat(probe, &st) == 0;
        acl.resize(65536);
        const ssize_t got = ::fgetxattr(probe, file_access::kAccessAttribute, acl.data(), acl.size());
        const int error = errno;
        ::close(probe);
        if (!known) return false;
        if (got >= 0) {
            acl.resize(size_t(got));
            return Access::parse(acl, access);
        }
        if (error != ENODATA && error != EOPNOTSUPP) return false;
        *access = Access::ofMode(st.st_mode & 0777);
        return true;
    }
    mode_t mask = 0;
    switch (readAcl(folder, ".", file_access::kDefaultAttribute, acl)) {
    case Acl::Read:
        if (!Access::parse(acl, access)) return false;
        access->limitByCreateMode(0666);
        return true;
    case Acl::None:
        if (!readUmask(&mask)) return false;
        *access = Access::ofMode(0666 & ~mask);
        return true;
    case Acl::Unknown: break;
    }
    return false;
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
    const bool folderSeen = ::statx(folder, "", AT_EMPTY_PATH, STATX_MODE | STATX_UID | STATX_MNT_ID, &holder) == 0;
    if (folderSeen && (holder.stx_attributes & holder.stx_attributes_mask & STATX_ATTR_APPEND))
        return "its folder is append-only";
    if (!target) return nullptr;
    struct statx file {};
    if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_MODE | STATX_MNT_ID, &file) == 0) {
        const auto flags = file.stx_attributes & file.stx_attributes_mask;
        if (flags & STATX_ATTR_IMMUTABLE) return "it is immutable";
        if (flags & STATX_ATTR_APPEND) return "it is append-only";
        // A file mounted over the name (a bind mount) cannot be renamed
        // over: the kernel says so, or its mount is not the folder's.
        if ((flags & STATX_ATTR_MOUNT_ROOT) ||
            (folderSeen && (file.stx_mask & holder.stx_mask & STATX_MNT_ID) && file.stx_mnt_id != holder.stx_mnt_id))
            return "it is a mount point";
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

// Whether the regular file `now` is the file `was` with the access it had
// (a change of mode, owner or group since makes the access given from it
// wrong for it).
bool unchanged(const struct stat& now, const struct stat& was) {
    return sameFile(now, was) && S_ISREG(now.st_mode) && now.st_mode == was.st_mode && now.st_uid == was.st_uid &&
           now.st_gid == was.st_gid;
}

// The fallback where no flag is offered: the check, then a plain rename.
Placement checkedRename(int folder, const char* temporary, const char* target, const struct stat* replaced) {
    Placement p;
    struct stat st {};
    const Kind kind = kindAt(folder, target, &st);
    if (kind == Kind::Unknown) {
        p.error = errno;
        return p;
    }
    if (replaced && (kind == Kind::Missing || (kind == Kind::Writable && !unchanged(st, *replaced)))) {
        p.placed = Placed::Changed;
        return p;
    }
    if (!replaced && kind == Kind::Writable) {
        p.placed = Placed::Taken;
        return p;
    }
    if (kind != (replaced ? Kind::Writable : Kind::Missing)) {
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
    if (!model) {
        Access access = Access::ofMode(0600);  // where what a plain create gives cannot be known
        plainCreateAccess(folder, &access);
        return apply(fd, access, 0);
    }
    struct stat own {};
    if (::fstat(fd, &own) != 0) return errno;
    // The group first, while the file is still the saver's: a user who is
    // not root may give it a group it is in.
    bool groupGiven = own.st_gid == model->st_gid;
    if (!groupGiven) {
        groupGiven = ::fchown(fd, static_cast<uid_t>(-1), model->st_gid) == 0;
        if (!groupGiven && !notGiven(errno)) return errno;
    }
    std::vector<unsigned char> acl;
    Access access = Access::ofMode(model->st_mode);
    const Acl had = readAcl(folder, target, file_access::kAccessAttribute, acl);
    if (had == Acl::Unknown || (had == Acl::Read && !Access::parse(acl, &access)))
        access = Access::ofMode(model->st_mode & 0700);  // who else may have had access is not known: no one
    mode_t setId = model->st_mode & 07000;
    if (!groupGiven) {
        access.groupNotGiven();
        setId &= ~mode_t(S_ISGID);
    }
    if (own.st_uid == model->st_uid) return apply(fd, access, setId);

    // The owner to give. Until it is given the file is the saver's, giving
    // the old owner what it gives the others; a change of owner makes the
    // file no longer the saver's, so this comes first.
    Access asSavers = access;
    asSavers.ownerNotGiven(model->st_uid);
    if (const int error = apply(fd, asSavers, setId & ~mode_t(S_ISUID))) return error;
    if (::fchown(fd, model->st_uid, static_cast<uid_t>(-1)) != 0) return notGiven(errno) ? 0 : errno;
    // Given. The change cleared the set-id bits; the rest is set by a
    // process that may act for any owner (CAP_FOWNER). One that may not
    // leaves what it set, which gives no one more.
    struct stat now {};
    if (::fstat(fd, &now) != 0) return errno;
    if (asSavers == access && (now.st_mode & 07777) == (access.modeBits() | setId)) return 0;
    const int error = apply(fd, access, setId);
    return error == EPERM ? 0 : error;
}

Placement exchangeWithRegular(int folder, const char* temporary, const char* target, int file,
                              const struct stat& replaced) {
    Placement p;
    struct stat own {};
    if (::fstat(file, &own) != 0) {
        p.error = errno;
        return p;
    }
    if (renameWithin(folder, temporary, target, RENAME_EXCHANGE) != 0) {
        const int error = errno;
        struct stat st {};
        if (error == ENOENT && ::fstatat(folder, target, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
            p.placed = Placed::Changed;  // the file went meanwhile
            return p;
        }
        if (flagsUnsupported(error)) return checkedRename(folder, temporary, target, &replaced);
        p.error = error;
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
    if (unchanged(old, replaced)) {
        p.placed = Placed::Yes;
        if (::unlinkat(folder, temporary, 0) != 0) {
            p.oldKept = errno;
            p.oldFile = old;
        }
        return p;
    }
    // Planted or changed after the check: put it back. Should even that
    // fail, the new file is in place where the target's name still holds
    // it, and what was put at the target keeps the temporary's name.
    if (renameWithin(folder, temporary, target, RENAME_EXCHANGE) != 0) {
        const int error = errno;
        if (!holds(folder, target, file)) {
            p.placed = Placed::Moved;
            return p;
        }
        p.placed = Placed::Yes;
        p.notPutBack = error;
        return p;
    }
    if (!holds(folder, temporary, file))
        p.placed = Placed::Moved;
    else
        p.placed = S_ISREG(old.st_mode) ? Placed::Changed : Placed::Refused;
    return p;
}

Placement takeFreeName(int folder, const char* temporary, const char* target) {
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
    if (flagsUnsupported(errno)) return checkedRename(folder, temporary, target, nullptr);
    p.error = errno;
    return p;
}

Placement putInPlace(int folder, const char* temporary, const char* target, int file, const struct stat* replaced) {
    Placement p = replaced ? exchangeWithRegular(folder, temporary, target, file, *replaced)
                           : takeFreeName(folder, temporary, target);
    if (p.placed == Placed::Yes) p.notSynced = syncFolder(folder, file);
    return p;
}

Placement putInPlace(int folder, const char* temporary, const char* target, int file) {
    struct stat st {};
    switch (kindAt(folder, target, &st)) {
    case Kind::Missing: return putInPlace(folder, temporary, target, file, nullptr);
    case Kind::Writable: return putInPlace(folder, temporary, target, file, &st);
    case Kind::Unknown: {
        Placement p;
        p.error = errno;
        return p;
    }
    default: break;
    }
    Placement p;
    p.placed = Placed::Refused;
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

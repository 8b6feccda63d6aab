#include "displays/files/posix/save_steps.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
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

// A small /proc file's text ("" where it cannot be read).
std::string procText(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    char text[4096];
    size_t length = 0;
    for (ssize_t n; length < sizeof text &&
                    ((n = ::read(fd, text + length, sizeof text - length)) > 0 || (n < 0 && errno == EINTR));)
        if (n > 0) length += size_t(n);
    ::close(fd);
    return std::string(text, length);
}

// The umask, read without changing it (umask() sets it for every thread):
// /proc/self/status says it since Linux 4.7. False where it cannot be read.
bool readUmask(mode_t* mask) {
    const std::string status = procText("/proc/self/status");
    const size_t line = status.find("\nUmask:");
    if (line == std::string::npos) return false;
    *mask = static_cast<mode_t>(std::strtoul(status.c_str() + line + 7, nullptr, 8) & 0777);
    return true;
}

// The ids this process sees only as the overflow id: in a user namespace
// that does not map every id, the kernel shows any id it does not map as
// /proc/sys/kernel/overflowuid (overflowgid), so such an id may stand for
// anyone. Where the map cannot be read, the process errs as if in such a
// namespace.
struct UnmappedIds {
    bool users = true, groups = true;
    uint32_t uid = 65534, gid = 65534;

    bool user(uid_t id) const { return users && uint32_t(id) == uid; }
    bool group(gid_t id) const { return groups && uint32_t(id) == gid; }
};
constexpr uint32_t kUnmappedAclId = 0xFFFFFFFFu;

UnmappedIds unmappedIds() {
    UnmappedIds ids;
    const auto number = [](const char* path, uint32_t fallback) {
        const std::string text = procText(path);
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.c_str(), &end, 10);
        return end != text.c_str() ? uint32_t(value) : fallback;
    };
    // The initial namespace's map: every id, as itself.
    const auto mapsAll = [](const char* path) {
        const std::string map = procText(path);
        unsigned long inside = 1, outside = 1, count = 0;
        int used = 0;
        return std::sscanf(map.c_str(), "%lu %lu %lu%n", &inside, &outside, &count, &used) == 3 && inside == 0 &&
               outside == 0 && count == 4294967295ul && map.find_first_not_of(" \n", size_t(used)) == std::string::npos;
    };
    ids.uid = number("/proc/sys/kernel/overflowuid", 65534);
    ids.gid = number("/proc/sys/kernel/overflowgid", 65534);
    ids.users = !mapsAll("/proc/self/uid_map");
    ids.groups = !mapsAll("/proc/self/gid_map");
    return ids;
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

// One attribute read by `get(buffer, size)` (an getxattr-like call): the
// buffer grows until the attribute fits, up to the largest the kernel
// keeps (64 KiB).
template <typename Get>
Acl readWith(const Get& get, std::vector<unsigned char>& bytes) {
    for (size_t size = 1024;; size *= 4) {
        bytes.resize(size);
        const long got = get(bytes.data(), size);
        if (got >= 0) {
            bytes.resize(size_t(got));
            return Acl::Read;
        }
        bytes.clear();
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

// The file system cannot hold this ACL: it keeps none, or no room for it,
// or will not take one of its ids.
bool cannotHold(int error) {
    return error == EOPNOTSUPP || error == ENOSPC || error == EDQUOT || error == E2BIG || error == EINVAL;
}

// Gives the open file `access` and the set-id bits `setId`: the ACL
// attribute where only it can hold the access, otherwise none (a default
// ACL the file inherited goes); where the file system cannot hold the
// attribute, no ACL and the mode Access::flattened() gives. 0 or an errno.
int apply(int fd, const Access& access, mode_t setId) {
    mode_t mode = access.modeBits();
    if (access.extended()) {
        const std::vector<unsigned char> acl = access.attribute();
        if (::fsetxattr(fd, file_access::kAccessAttribute, acl.data(), acl.size(), 0) == 0)
            return ::fchmod(fd, mode | setId) == 0 ? 0 : errno;  // the set-id bits, which the ACL does not hold
        if (!cannotHold(errno)) return errno;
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
        const bool known = ::fstat(probe, &st) == 0;
        const Acl had = readAcl(probe, file_access::kAccessAttribute, acl);
        ::close(probe);
        if (!known || had == Acl::Unknown) return false;
        if (had == Acl::Read) return Access::parse(acl, access);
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

// What the checks need of a name (or of the folder itself, for ""): its
// mode and owner, its append-only and immutable flags and its mount, each
// with whether it is known.
struct Look {
    mode_t mode = 0;
    uid_t owner = 0;
    bool flagsKnown = false, append = false, immutable = false;
    bool mountKnown = false, mountRoot = false;
    uint64_t mount = 0;
};

// The mount id /proc/self/fdinfo shows for `fd` (an O_PATH descriptor
// will do); false where it cannot be read.
bool mountIdOf(int fd, uint64_t* id) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    const std::string info = procText(path);
    const size_t line = info.find("\nmnt_id:");
    if (line == std::string::npos) return false;
    *id = std::strtoull(info.c_str() + line + 8, nullptr, 10);
    return true;
}

// The same from name_to_handle_at, which says the mount even where the
// handle does not fit (EOVERFLOW); false where the file system makes no
// handles or the call is refused.
bool mountIdAt(int folder, const char* name, uint64_t* id) {
    alignas(file_handle) unsigned char room[sizeof(file_handle) + 128] = {};
    auto* handle = reinterpret_cast<file_handle*>(room);
    handle->handle_bytes = 128;
    int mount = 0;
    if (::name_to_handle_at(folder, name, handle, &mount, *name ? 0 : AT_EMPTY_PATH) != 0 && errno != EOVERFLOW)
        return false;
    *id = uint64_t(mount);
    return true;
}

// The attribute flags (FS_IOC_GETFLAGS) of what `name` in `folder` holds,
// opened for the ioctl without following a link or waiting on a FIFO: for
// reading, or else for writing, which the kernel refuses (EPERM) for an
// append-only or immutable file, and denies (EACCES) for a file this
// process may not write anyway, whose flags then do not matter. A file
// system that keeps no flags has neither.
void readFlags(int folder, const char* name, Look* look) {
    const char* at = *name ? name : ".";
    const int common = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(folder, at, O_RDONLY | common);
    if (fd < 0 && errno == EACCES && *name) {
        fd = ::openat(folder, at, O_WRONLY | common);
        if (fd < 0 && (errno == EPERM || errno == EACCES)) {
            look->flagsKnown = true;
            look->append = look->immutable = errno == EPERM;  // which of them, unsaid
            return;
        }
    }
    if (fd < 0) return;
    int flags = 0;
    const int got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
    const int error = errno;
    ::close(fd);
    if (got == 0) {
        look->flagsKnown = true;
        look->append = flags & FS_APPEND_FL;
        look->immutable = flags & FS_IMMUTABLE_FL;
    } else if (error == ENOTTY || error == EOPNOTSUPP || error == EINVAL) {
        look->flagsKnown = true;  // no flags on this file system
    }
}

// Looks at `name` in `folder` (the folder itself for ""), not following a
// link: by statx, or where it is refused or says less, by the calls above.
// False where even the mode cannot be read.
bool lookAt(int folder, const char* name, Look* look) {
    const int noFollow = *name ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH;
    struct statx sx {};
    if (::statx(folder, name, noFollow, STATX_MODE | STATX_UID | STATX_MNT_ID, &sx) == 0) {
        look->mode = sx.stx_mode;
        look->owner = sx.stx_uid;
        const auto told = sx.stx_attributes_mask;
        if ((told & STATX_ATTR_APPEND) && (told & STATX_ATTR_IMMUTABLE)) {
            look->flagsKnown = true;
            look->append = sx.stx_attributes & STATX_ATTR_APPEND;
            look->immutable = sx.stx_attributes & STATX_ATTR_IMMUTABLE;
        }
        look->mountRoot = (told & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
        if (sx.stx_mask & STATX_MNT_ID) {
            look->mountKnown = true;
            look->mount = sx.stx_mnt_id;
        }
    } else {
        struct stat st {};
        if (::fstatat(folder, name, &st, noFollow) != 0) return false;
        look->mode = st.st_mode;
        look->owner = st.st_uid;
    }
    if (!look->flagsKnown && (S_ISREG(look->mode) || S_ISDIR(look->mode))) readFlags(folder, name, look);
    if (!look->mountKnown) {
        const int fd = *name ? ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
        look->mountKnown = mountIdOf(*name ? fd : folder, &look->mount) || mountIdAt(folder, name, &look->mount);
        if (fd >= 0) ::close(fd);
    }
    return true;
}

// Why a new file cannot take `name` in `folder` (target: its fstatat, null
// for a free name), or null when nothing stands in the way.
const char* obstacle(int folder, const char* name, const struct stat* target) {
    Look holder;
    if (!lookAt(folder, "", &holder) || !holder.flagsKnown) return "whether its folder is append-only cannot be told";
    if (holder.append) return "its folder is append-only";
    if (!target) return nullptr;
    Look file;
    if (!lookAt(folder, name, &file) || !file.flagsKnown)
        return "whether it is append-only or immutable cannot be told";
    if (file.append && file.immutable) return "it is append-only or immutable";
    if (file.immutable) return "it is immutable";
    if (file.append) return "it is append-only";
    // A file mounted over the name (a bind mount) cannot be renamed over:
    // the kernel says so, or its mount is not the folder's.
    if (file.mountRoot || (file.mountKnown && holder.mountKnown && file.mount != holder.mount))
        return "it is a mount point";
    if (!file.mountKnown || !holder.mountKnown) return "whether it is a mount point cannot be told";
    const uid_t self = ::geteuid();
    if ((holder.mode & S_ISVTX) && self != holder.owner && self != target->st_uid && !mayOverrideOwnership())
        return "its folder is sticky and this user owns neither the folder nor the file";
    return nullptr;
}

// ---- Putting in place ---------------------------------------------------

int renameWithin(int folder, const char* from, const char* to, unsigned flags) {
    return ::renameat2(folder, from, folder, to, flags);
}

// Whether `name` in `folder`, whose fstatat is `now`, is the regular file
// `was` with the access it had: the same file with the same mode, owner,
// group and access ACL (a change of any makes the access given from it
// wrong for it). Where the ACL was read and cannot be read now, it cannot
// be told: no.
bool unchanged(int folder, const char* name, const struct stat& now, const Replaced& was) {
    if (!(sameFile(now, was.info) && S_ISREG(now.st_mode) && now.st_mode == was.info.st_mode &&
          now.st_uid == was.info.st_uid && now.st_gid == was.info.st_gid))
        return false;
    if (was.acl == Acl::Unknown) return true;  // the access given was the owner's alone, whatever the ACL
    std::vector<unsigned char> acl;
    const Acl has = readAcl(folder, name, file_access::kAccessAttribute, acl);
    return has == was.acl && acl == was.aclBytes;
}

// The fallback where no flag is offered: the check, then a plain rename.
Placement checkedRename(int folder, const char* temporary, const char* target, const Replaced* replaced) {
    Placement p;
    struct stat st {};
    const Kind kind = kindAt(folder, target, &st);
    if (kind == Kind::Unknown) {
        p.error = errno;
        return p;
    }
    if (replaced && (kind == Kind::Missing || (kind == Kind::Writable && !unchanged(folder, target, st, *replaced)))) {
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

Acl readAcl(int fd, const char* attribute, std::vector<unsigned char>& bytes) {
    return readWith([&](void* buffer, size_t size) { return long(::fgetxattr(fd, attribute, buffer, size)); }, bytes);
}

Acl readAcl(int folder, const char* name, const char* attribute, std::vector<unsigned char>& bytes) {
    const bool itself = std::strcmp(name, ".") == 0;
    int fd = -1;  // opened where getxattrat is missing or refused (EPERM, which reading an ACL never is otherwise)
    const Acl read = readWith(
        [&](void* buffer, size_t size) {
            if (fd < 0) {
                const long got = getAttributeAt(folder, name, attribute, buffer, size);
                if (got >= 0 || (errno != ENOSYS && errno != EPERM)) return got;
                fd = itself ? ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                            : ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
                if (fd < 0) {
                    errno = EACCES;  // not known
                    return -1L;
                }
            }
            return long(::fgetxattr(fd, attribute, buffer, size));
        },
        bytes);
    if (fd >= 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return read;
}

Replaced readReplaced(int folder, const char* target, const struct stat& info) {
    Replaced r;
    r.info = info;
    r.acl = readAcl(folder, target, file_access::kAccessAttribute, r.aclBytes);
    return r;
}

int createPrivate(int folder, const char* name) {
    return ::openat(folder, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
}

int giveAccess(int fd, int folder, const Replaced* replaced) {
    if (!replaced) {
        Access access = Access::ofMode(0600);  // where what a plain create gives cannot be known
        plainCreateAccess(folder, &access);
        return apply(fd, access, 0);
    }
    const struct stat& model = replaced->info;
    struct stat own {};
    if (::fstat(fd, &own) != 0) return errno;
    const UnmappedIds unmapped = unmappedIds();
    // The group first, while the file is still the saver's: a user who is
    // not root may give it a group it is in. One shown as the overflow id
    // is never given, nor taken for the new file's.
    bool groupGiven = false;
    if (!unmapped.group(model.st_gid)) {
        groupGiven = own.st_gid == model.st_gid;
        if (!groupGiven) {
            groupGiven = ::fchown(fd, static_cast<uid_t>(-1), model.st_gid) == 0;
            if (!groupGiven && !notGiven(errno)) return errno;
        }
    }
    Access access = Access::ofMode(model.st_mode);
    if (replaced->acl == Acl::Unknown || (replaced->acl == Acl::Read && !Access::parse(replaced->aclBytes, &access)))
        access = Access::ofMode(model.st_mode & 0700);  // who else may have had access is not known: no one
    // An ACL shows a named id its user namespace does not map as -1, which
    // no file may name; the overflow id, shown so for an owner or group,
    // is kept in no entry either.
    access.userNotKept(kUnmappedAclId);
    access.groupNotKept(kUnmappedAclId);
    if (unmapped.users) access.userNotKept(unmapped.uid);
    if (unmapped.groups) access.groupNotKept(unmapped.gid);
    mode_t setId = model.st_mode & 07000;
    if (!groupGiven) {
        access.groupNotGiven();
        setId &= ~mode_t(S_ISGID);
    }
    const bool ownerKnown = !unmapped.user(model.st_uid);
    if (ownerKnown && own.st_uid == model.st_uid) return apply(fd, access, setId);

    // The owner to give. Until it is given the file is the saver's, giving
    // the old owner what it gives the others; a change of owner makes the
    // file no longer the saver's, so this comes first.
    Access asSavers = access;
    asSavers.ownerNotGiven(model.st_uid);
    if (const int error = apply(fd, asSavers, setId & ~mode_t(S_ISUID))) return error;
    if (!ownerKnown) return 0;
    if (::fchown(fd, model.st_uid, static_cast<uid_t>(-1)) != 0) return notGiven(errno) ? 0 : errno;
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
                              const Replaced& replaced) {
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
        p.placed = Placed::Yes;
        if (errno != ENOENT) p.oldUnseen = errno;  // otherwise someone removed the old file
        return p;
    }
    if (sameFile(old, own)) {  // the target's name did not receive the new file
        p.placed = Placed::Moved;
        return p;
    }
    if (unchanged(folder, temporary, old, replaced)) {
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

Placement putInPlace(int folder, const char* temporary, const char* target, int file, const Replaced* replaced) {
    Placement p = replaced ? exchangeWithRegular(folder, temporary, target, file, *replaced)
                           : takeFreeName(folder, temporary, target);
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

int removeOwn(int folder, const char* name, const struct stat& own) {
    struct stat at {};
    if (::fstatat(folder, name, &at, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!sameFile(at, own)) return EEXIST;
    return ::unlinkat(folder, name, 0) == 0 ? 0 : errno;
}

}  // namespace save_steps

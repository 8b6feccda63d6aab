#pragma once
// The save cases both save implementations run: the libraries' saves
// (tests/display_files/save_rule_test.cpp, through the stand-in host, also
// on the Windows DLL) and the patch runner's (tests/patchrun/
// save_cases_test.cpp, qsm-host patchrun as a child). A row says what is at
// the target and who saves; each suite makes it in its own temporary
// folder, saves by its own means and checks the outcome the row gives.
//
// - kKinds: what is at the target's name;
// - kAccess: the target's mode, saved as root or as a user who is not root
//   but a member of the target's group (a child that becomes uid 65534 with
//   that group as its one supplementary group, inside the test's folder);
// - kPlanted: the last-moment change, made deterministic: the put-in-place
//   step's exchange called with something already planted at the target,
//   as if it had come between the check and the exchange (lastMomentRow);
// - kSizeLimits: a file-size limit on a child (a full disk's failing write);
// - privacy: the temporary's mode while the save is in progress, observed
//   by each suite as it can (a library save killed mid-write; a patch run
//   stopped mid-render);
// - kKeptAccess: access the old file gave kept, and widened for no one: an
//   access ACL (the named user keeps its access, the group gains none), and
//   a group the saver may not give (its permissions become the others');
// - kUnknownUmask: a new name saved where the umask cannot be read (no
//   /proc, hidden in a mount namespace of the child's own): what a plain
//   create would give, never the common 0644;
// - kUnreplaceable: targets that cannot be replaced, refused before any
//   work (no file is created in the folder): a sticky folder's file of
//   another owner, an append-only and an immutable file.
// The longest name and path are rows of the suites' own tests
// (LongestNameAndLongestPathAreSaved; AnyLegalNameAndPathIsSaved).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "displays/files/posix/save_steps.h"

namespace save_cases {

// What is at the target's name before the save.
enum class Target { Missing, Regular, Link, Fifo, Folder, Socket };

struct KindCase {
    const char* label;
    Target target;
    bool saved;  // false: refused, the name left as it was
};
inline const KindCase kKinds[] = {
    {"missing name", Target::Missing, true}, {"regular file", Target::Regular, true},
    {"symbolic link", Target::Link, false},  {"FIFO", Target::Fifo, false},
    {"folder", Target::Folder, false},       {"socket", Target::Socket, false},
};

// The bytes a regular target holds before the save.
inline const std::string kEarlier = "the user's earlier file";

// Makes `kind` at `path`: a regular file holding kEarlier, a link to
// `elsewhere`, a FIFO, a folder holding a file, a socket (bound, then
// closed: its name stays). True when made.
inline bool makeTarget(Target kind, const std::string& path, const std::string& elsewhere) {
    switch (kind) {
    case Target::Missing: return true;
    case Target::Regular: {
        std::ofstream out(path, std::ios::binary);
        out << kEarlier;
        return bool(out);
    }
    case Target::Link: return symlink(elsewhere.c_str(), path.c_str()) == 0;
    case Target::Fifo: return mkfifo(path.c_str(), 0644) == 0;
    case Target::Folder: return mkdir(path.c_str(), 0755) == 0 && bool(std::ofstream(path + "/inside") << kEarlier);
    case Target::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path.data(), path.size());
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = s >= 0 && bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (s >= 0) close(s);
        return bound;
    }
    }
    return false;
}

inline std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The target's owner and group, and the user and group a member saves as.
constexpr uid_t kOwner = 4242;
constexpr gid_t kGroup = 4343;
constexpr uid_t kMember = 65534;
constexpr gid_t kMemberPrimaryGroup = 65534;

enum class Saver { Root, GroupMember };
struct AccessCase {
    mode_t mode;  // of the target, owned by kOwner:kGroup
    Saver who;
    bool saved;  // false: refused (the member may not write it), left as it was
};
// Saved, a file keeps its mode (set-id bits included) and group; its owner
// where the saver may give it (root), otherwise the saver's. The member's
// rows fail where the owner's refusal loses the group too, and where a
// write after the mode drops the set-group-id bit.
inline const AccessCase kAccess[] = {
    {0600, Saver::Root, true},         {0640, Saver::Root, true},         {02770, Saver::Root, true},
    {0444, Saver::Root, true},         {0660, Saver::GroupMember, true},  {02770, Saver::GroupMember, true},
    {0640, Saver::GroupMember, false},
};

inline std::string labelOf(const AccessCase& c) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "0%o", unsigned(c.mode));
    return std::string("mode ") + mode + (c.who == Saver::Root ? " saved by root" : " saved by a group member");
}

// The test's folder made one a member of kGroup may create files in: group
// kGroup, rwx for it, no set-group-id bit (a new file takes the saver's own
// group, so only a save that gives the group back keeps it).
inline bool shareWithTheGroup(const std::string& folder) {
    return chown(folder.c_str(), 0, kGroup) == 0 && chmod(folder.c_str(), 0770) == 0;
}

// In a child: becomes kMember with kGroup as its one supplementary group.
// False when refused (the test does not run as root).
inline bool becomeGroupMember() {
    const gid_t groups[] = {kGroup};
    return setgroups(1, groups) == 0 && setgid(kMemberPrimaryGroup) == 0 && setuid(kMember) == 0;
}

// Checks the target after the row's save.
inline void expectAccessRow(const AccessCase& c, const std::string& target) {
    struct stat st {};
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_gid, kGroup);
    if (!c.saved) {
        EXPECT_EQ(st.st_uid, kOwner);
        EXPECT_EQ(contentOf(target), kEarlier);
        return;
    }
    EXPECT_EQ(st.st_uid, c.who == Saver::Root ? kOwner : kMember);
    EXPECT_NE(contentOf(target), kEarlier);
}

// File-size limits (bytes) a save's child runs under: nothing fits, and
// half of what the save writes (the suites give the whole size as -1).
inline const long kSizeLimits[] = {0, -1};

// What the last-moment rows plant at a target that was a regular file when
// it was checked, and at a name that was free.
struct PlantedCase {
    const char* label;
    Target planted;
    bool wasFree;  // the check saw no file: the save takes a free name
    save_steps::Placed outcome;
};
inline const PlantedCase kPlanted[] = {
    {"link where the file was", Target::Link, false, save_steps::Placed::Refused},
    {"FIFO where the file was", Target::Fifo, false, save_steps::Placed::Refused},
    {"folder where the file was", Target::Folder, false, save_steps::Placed::Refused},
    {"link on the free name", Target::Link, true, save_steps::Placed::Refused},
    {"file on the free name", Target::Regular, true, save_steps::Placed::Taken},
};

// One last-moment row in `folder`: the new file ".new" (the temporary)
// and, at "target", what was planted after the check. The step refuses (a
// regular file on a free name: says the name was taken); what was planted
// is at the target as it was (a link still points where it pointed, its
// file untouched), the new file keeps its name and bytes.
inline void lastMomentRow(const PlantedCase& c, const std::string& folder) {
    SCOPED_TRACE(c.label);
    const std::string target = folder + "/target", temporary = folder + "/.new", elsewhere = folder + "/elsewhere";
    ASSERT_TRUE(bool(std::ofstream(elsewhere) << kEarlier));
    ASSERT_TRUE(bool(std::ofstream(temporary) << "the new file"));
    ASSERT_TRUE(makeTarget(c.planted, target, elsewhere));
    struct stat before {};
    ASSERT_EQ(lstat(target.c_str(), &before), 0);
    const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int file = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(file, 0);
    const save_steps::Placement placed = c.wasFree ? save_steps::takeFreeName(fd, ".new", "target", file)
                                                   : save_steps::exchangeWithRegular(fd, ".new", "target", file);
    close(file);
    close(fd);
    EXPECT_EQ(placed.placed, c.outcome) << strerror(placed.error);
    struct stat after {};
    ASSERT_EQ(lstat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (c.planted == Target::Link) {
        char to[4096] = {};
        EXPECT_EQ(readlink(target.c_str(), to, sizeof to - 1), ssize_t(elsewhere.size()));
        EXPECT_EQ(std::string(to), elsewhere);
    }
    EXPECT_EQ(contentOf(elsewhere), kEarlier);
    EXPECT_EQ(contentOf(temporary), "the new file");
}

// ---- Access kept and never widened ---------------------------------------

// A third user, a member of kGroup, and a group kMember is not in.
constexpr uid_t kOtherMember = 65533;
constexpr gid_t kForeignGroup = 5555;

// An access ACL as the kernel keeps it (the attribute
// "system.posix_acl_access"): version 2, then {tag, permissions, id}
// entries, little-endian.
struct AclEntry {
    uint16_t tag;  // 1 user::, 2 user:id, 4 group::, 8 group:id, 0x10 mask::, 0x20 other::
    uint16_t permissions;
    uint32_t id;  // for user:id and group:id
};
inline std::string aclBytes(std::initializer_list<AclEntry> entries) {
    std::string bytes("\x02\0\0\0", 4);
    for (const AclEntry& e : entries) {
        const uint32_t id = (e.tag == 2 || e.tag == 8) ? e.id : 0xFFFFFFFFu;
        const uint8_t entry[8] = {uint8_t(e.tag),        uint8_t(e.tag >> 8), uint8_t(e.permissions), 0,
                                  uint8_t(id),           uint8_t(id >> 8),    uint8_t(id >> 16),      uint8_t(id >> 24)};
        bytes.append(reinterpret_cast<const char*>(entry), 8);
    }
    return bytes;
}
// user::rw-, user:kOtherMember:rw-, group::---, mask::rw-, other::--- on a
// file of kOwner:kGroup: its mode reads 0660 (the group bits are the
// mask), yet no member of kGroup may read it, and kOtherMember may.
inline const std::string kNamedUserAcl =
    aclBytes({{1, 6, 0}, {2, 6, kOtherMember}, {4, 0, 0}, {0x10, 6, 0}, {0x20, 0, 0}});

// The file's access ACL attribute; empty when it has none.
inline std::string accessAclOf(const std::string& path) {
    char bytes[1024];
    const ssize_t n = lgetxattr(path.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
    return n > 0 ? std::string(bytes, size_t(n)) : std::string();
}

// Whether user `uid` (primary group `gid`, `groups` besides) may open
// `path` for reading, asked of the kernel by a child that becomes that user:
// the file's own permissions and ACL, not the folders above it (the child
// reopens a descriptor root took, through /proc).
inline bool mayRead(const std::string& path, uid_t uid, gid_t gid, std::vector<gid_t> groups) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int file = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0 || setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0 ||
            prctl(PR_SET_DUMPABLE, 1) != 0)
            _exit(2);
        const int fd = open(("/proc/self/fd/" + std::to_string(file)).c_str(), O_RDONLY | O_CLOEXEC);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum class Kept { NamedUserAcl, GroupNotKept };
struct KeptAccessCase {
    const char* label;
    Kept kind;
};
inline const KeptAccessCase kKeptAccess[] = {
    {"a file with an access ACL, saved by root", Kept::NamedUserAcl},
    {"a group the saver is not in, saved by the file's owner", Kept::GroupNotKept},
};

// Makes the row's target (a regular file holding kEarlier) in a folder
// shareWithTheGroup() made. False, with a reason, when this file system
// cannot show the row (no ACLs).
inline bool makeKeptAccessTarget(const KeptAccessCase& c, const std::string& target, std::string* skip) {
    if (!makeTarget(Target::Regular, target, "")) return false;
    if (c.kind == Kept::GroupNotKept)
        return chown(target.c_str(), kMember, kForeignGroup) == 0 && chmod(target.c_str(), 0640) == 0;
    if (chown(target.c_str(), kOwner, kGroup) != 0 || chmod(target.c_str(), 0660) != 0) return false;
    if (lsetxattr(target.c_str(), "system.posix_acl_access", kNamedUserAcl.data(), kNamedUserAcl.size(), 0) != 0) {
        *skip = std::string("this file system keeps no access ACL (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

// Who saves the row's target: root, or kMember (with kGroup besides).
inline bool savedByMember(const KeptAccessCase& c) { return c.kind == Kept::GroupNotKept; }

// Checks the row's target after the save: saved, and nobody reads it who
// could not before. The ACL is kept whole (the named user still reads it,
// the group's members still do not); the group that could not be kept (the
// file takes the saver's own) gets no more than the others: 0600, and the
// set-group-id bit gone.
inline void expectKeptAccessRow(const KeptAccessCase& c, const std::string& target) {
    struct stat st {};
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_NE(contentOf(target), kEarlier);
    if (c.kind == Kept::GroupNotKept) {
        EXPECT_EQ(st.st_uid, kMember);
        EXPECT_EQ(st.st_gid, kMemberPrimaryGroup);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_FALSE(mayRead(target, kOtherMember, kMemberPrimaryGroup, {}));
        return;
    }
    EXPECT_EQ(st.st_uid, kOwner);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(accessAclOf(target), kNamedUserAcl);
    EXPECT_TRUE(mayRead(target, kOtherMember, kForeignGroup, {}));
    EXPECT_FALSE(mayRead(target, kMember, kMemberPrimaryGroup, {kGroup}));
}

// ---- An unknown umask ------------------------------------------------------

struct UnknownUmaskCase {
    mode_t umask;
    mode_t created;  // the new file's mode: what a plain create gives
};
inline const UnknownUmaskCase kUnknownUmask[] = {{077, 0600}, {000, 0666}, {027, 0640}};

// In a child: hides /proc (an empty file system mounted over it, in a mount
// namespace of the child's own, so nothing outside the child sees it).
// False when this process may not (no CAP_SYS_ADMIN, as in some
// containers); the rows then skip.
inline bool hideProc() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", "/proc", "tmpfs", 0, "size=4k") == 0;
}

// ---- Targets that cannot be replaced ---------------------------------------

enum class Obstacle { StickyFolder, AppendOnly, Immutable };
struct UnreplaceableCase {
    const char* label;
    Obstacle obstacle;
    const char* reason;  // in the patch runner's message
};
inline const UnreplaceableCase kUnreplaceable[] = {
    {"root's 0666 file in a sticky folder, saved by another user", Obstacle::StickyFolder,
     "its folder is sticky and this user owns neither the folder nor the file"},
    {"an append-only file", Obstacle::AppendOnly, "it is append-only"},
    {"an immutable file", Obstacle::Immutable, "it is immutable"},
};

// Who saves the row's target: root, or kMember (with kGroup besides).
inline bool savedByMember(const UnreplaceableCase& c) { return c.obstacle == Obstacle::StickyFolder; }

// A file's attribute flags (chattr), cleared again when the object goes, so
// that the test's folder can be removed.
class AttributeFlags {
public:
    AttributeFlags() = default;
    ~AttributeFlags() { set(0); }
    AttributeFlags(const AttributeFlags&) = delete;
    AttributeFlags& operator=(const AttributeFlags&) = delete;
    // False, with errno, when the file system keeps no such flags.
    bool set(const std::string& path, int flags) {
        path_ = path;
        return set(flags);
    }

private:
    bool set(int flags) {
        if (path_.empty()) return true;
        const int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        int now = 0;
        bool done = ioctl(fd, FS_IOC_GETFLAGS, &now) == 0;
        now = (now & ~(FS_APPEND_FL | FS_IMMUTABLE_FL)) | flags;
        done = done && ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
        const int error = errno;
        close(fd);
        errno = error;
        return done;
    }
    std::string path_;
};

// Makes the row's target (a regular file holding kEarlier) in `folder`,
// which is the test's own: the sticky folder's row makes it root's, 1777,
// and the target root's, 0666. False, with a reason, when this file system
// cannot show the row (no attribute flags).
inline bool makeUnreplaceableTarget(const UnreplaceableCase& c, const std::string& folder, const std::string& target,
                                    AttributeFlags& flags, std::string* skip) {
    if (!makeTarget(Target::Regular, target, "") || chmod(target.c_str(), 0666) != 0) return false;
    if (c.obstacle == Obstacle::StickyFolder)
        return chown(folder.c_str(), 0, 0) == 0 && chmod(folder.c_str(), 01777) == 0 &&
               chown(target.c_str(), 0, 0) == 0;
    if (flags.set(target, c.obstacle == Obstacle::AppendOnly ? FS_APPEND_FL : FS_IMMUTABLE_FL)) return true;
    *skip = std::string("this file system keeps no attribute flags (") + std::strerror(errno) + ")";
    return false;
}

// The names created in a folder while the object watches it (inotify):
// a save refused before any work creates none.
class CreatedNames {
public:
    explicit CreatedNames(const std::string& folder) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~CreatedNames() {
        if (fd_ >= 0) close(fd_);
    }
    CreatedNames(const CreatedNames&) = delete;
    CreatedNames& operator=(const CreatedNames&) = delete;
    bool watching() const { return fd_ >= 0; }
    // Every name created since the watch began (or the last call).
    std::set<std::string> take() {
        std::set<std::string> names;
        alignas(inotify_event) char events[8192];
        for (ssize_t n; fd_ >= 0 && (n = read(fd_, events, sizeof events)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->len > 0) names.insert(e->name);
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        return names;
    }

private:
    int fd_;
};

}  // namespace save_cases

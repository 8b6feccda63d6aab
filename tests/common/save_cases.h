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
// - kKeptAccess: access the old file gave kept, and widened for no one,
//   asked of the kernel through children that become each person: an
//   access ACL kept whole; a group the saver may not give (its members, now
//   among the others, and the saver's group's gain nothing); an owner the
//   saver may not give; an ACL the file system will not take (no ACLs, no
//   room), or whose presence cannot be read (refused to the saver by a
//   seccomp filter of its own, refuseInChild); a plain file saved where
//   statx is refused;
// - kAclNotTaken: an ACL the file system could hold but failed to set
//   (EIO): the save fails, the old file kept byte for byte with its ACL;
// - kUnmappedIds: saved by root of a user namespace that does not map every
//   id (inUserNamespace): an owner or group it sees only as the overflow
//   id, or a named ACL entry of an id it does not map, is never given nor
//   taken as kept, and nobody, the namespace's own 65534 included, gains;
// - kUnknownUmask: a new name saved where the umask cannot be read (no
//   /proc, hidden in a mount namespace of the child's own): what a plain
//   create would give, never the common 0644;
// - kNewNames: a new name in a folder with a default ACL gets exactly what
//   a plain create there gets (the kernel's own create is the reference);
// - kUnreplaceable: targets that cannot be replaced, refused before any
//   work (no file is created in the folder): a sticky folder's file of
//   another owner, an append-only and an immutable file, a file mounted
//   over the name; each also with statx refused (kUnreplaceableRefusals).
// Each row runs in a folder of its own (RowFolder). A row a file system
// or a sandbox cannot show is collected (RowsNotShown) and the test skips
// naming it once every other row has run; a child that cannot make its
// row's conditions ends with kCannotPrepare.
// The longest name and path are rows of the suites' own tests
// (LongestNameAndLongestPathAreSaved; AnyLegalNameAndPathIsSaved).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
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

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "displays/files/posix/save_steps.h"

namespace save_cases {

// The exit code of a row's child that cannot make the row's conditions
// here (no seccomp, no namespace of its own): neither a save's child
// (0..2) nor qsm-host (0, 1, 2) ends so. The row is then collected as not
// shown.
constexpr int kCannotPrepare = 3;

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
    struct stat checked {};  // the regular file the check saw at the target (any other stands in for it)
    ASSERT_EQ(lstat(elsewhere.c_str(), &checked), 0);
    const save_steps::Replaced replaced = save_steps::readReplaced(fd, "elsewhere", checked);
    const save_steps::Placement placed = c.wasFree ? save_steps::takeFreeName(fd, ".new", "target")
                                                   : save_steps::exchangeWithRegular(fd, ".new", "target", file, replaced);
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

// A third user, a member of kGroup, and a group kMember is not in, with a
// member of its own.
constexpr uid_t kOtherMember = 65533;
constexpr gid_t kForeignGroup = 5555;
constexpr uid_t kForeignMember = 65532;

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

// A user as the kernel sees it: uid, primary group and groups besides.
struct Person {
    const char* who;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

// Whether `person` may open `path` with `flags` (O_RDONLY, O_WRONLY), asked
// of the kernel by a child that becomes that user: the file's own
// permissions and ACL, not the folders above it (the child reopens a
// descriptor root took, through /proc).
inline bool mayOpen(const std::string& path, const Person& person, int flags) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int file = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0 || setgroups(person.groups.size(), person.groups.data()) != 0 || setgid(person.gid) != 0 ||
            setuid(person.uid) != 0 || prctl(PR_SET_DUMPABLE, 1) != 0)
            _exit(2);
        const int fd = open(("/proc/self/fd/" + std::to_string(file)).c_str(), flags | O_NONBLOCK | O_CLOEXEC);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
inline bool mayRead(const std::string& path, uid_t uid, gid_t gid, std::vector<gid_t> groups) {
    return mayOpen(path, {"", uid, gid, std::move(groups)}, O_RDONLY);
}

// ---- Faults a save's child makes for itself --------------------------------

// What the kernel refuses the saving child (a seccomp filter of its own,
// kept across exec), and its answer: reading an attribute without opening
// the file (getxattrat, as before Linux 6.13: ENOSYS); setting any
// attribute on an open file (fsetxattr) as a file system without ACLs
// answers (EOPNOTSUPP), as a full one (ENOSPC), or failing (EIO); statx, as
// some container profiles refuse it (EPERM) or an older kernel lacks it
// (ENOSYS).
enum class Refused {
    Nothing,
    Getxattrat,
    Fsetxattr,
    FsetxattrNoSpace,
    FsetxattrIo,
    StatxPermission,
    StatxMissing,
};

inline const char* labelOf(Refused call) {
    switch (call) {
    case Refused::Nothing: return "";
    case Refused::Getxattrat: return ", getxattrat refused (ENOSYS)";
    case Refused::Fsetxattr: return ", fsetxattr refused (EOPNOTSUPP)";
    case Refused::FsetxattrNoSpace: return ", fsetxattr refused (ENOSPC)";
    case Refused::FsetxattrIo: return ", fsetxattr refused (EIO)";
    case Refused::StatxPermission: return ", statx refused (EPERM)";
    case Refused::StatxMissing: return ", statx refused (ENOSYS)";
    }
    return "";
}

// In a child: makes the kernel refuse `call` to this process and every
// process it starts. False when this kernel may not (no seccomp; qemu-i386
// refuses a filter).
inline bool refuseInChild(Refused call) {
    struct Filtered {
        uint32_t x86_64, i386;  // the call's numbers
        uint32_t error;
    };
    // getxattrat is 464 on both; fsetxattr 190 on x86-64, 228 on i386;
    // statx 332 and 383.
    Filtered f{};
    switch (call) {
    case Refused::Nothing: return true;
    case Refused::Getxattrat: f = {464, 464, ENOSYS}; break;
    case Refused::Fsetxattr: f = {190, 228, EOPNOTSUPP}; break;
    case Refused::FsetxattrNoSpace: f = {190, 228, ENOSPC}; break;
    case Refused::FsetxattrIo: f = {190, 228, EIO}; break;
    case Refused::StatxPermission: f = {332, 383, EPERM}; break;
    case Refused::StatxMissing: f = {332, 383, ENOSYS}; break;
    }
    constexpr uint32_t kArchX86_64 = 0xC000003E, kArchI386 = 0x40000003;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchX86_64, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, f.x86_64, 4, 3),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchI386, 0, 2),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, f.i386, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (f.error & SECCOMP_RET_DATA)),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Why a row is not shown whose child could not refuse its call.
inline const char* const kNoSeccomp = "this kernel refuses no system call to a process (no seccomp)";

// Whether this build's own stat calls fail under `call`: 32-bit glibc's
// fstat and fstatat go through statx and fall back only where it answers
// ENOSYS, so under EPERM a 32-bit process cannot look at any file (and
// whatever it saves is refused for that alone).
inline bool statCallsRefused(Refused call) { return sizeof(void*) == 4 && call == Refused::StatxPermission; }

// Why a row statCallsRefused() holds for is not shown.
inline const char* const kStatCallsFail = "this 32-bit build's stat calls go through statx and fail with it";

// ---- Access kept and never widened: the table ------------------------------

// Who saves: root, or kMember (with kGroup besides, in a folder
// shareWithTheGroup() made).
enum class By { Root, Member };

// Whether `person` may open the saved file with `flags` (O_RDONLY or
// O_WRONLY), asked of the kernel (mayOpen).
struct AccessCheck {
    Person person;
    int flags;
    bool allowed;
};

// A file's owner, group, mode and access ACL (bytes, as accessAclOf reads
// them; empty: none): a row's target before the save, or what the saved
// file must have.
struct FileAccess {
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string acl;
};

// A row: the target's owner, group, mode and ACL; who saves it and what the
// kernel refuses the saver; what the new file must be; and who may then
// open it how, asked of the kernel. Each row is a case where part of the
// old file's access cannot be carried over, and the people it covered
// must gain nothing, or one where the save must find its way without a
// call (statx) and keep everything.
struct KeptAccessCase {
    const char* label;
    FileAccess old;
    By by;
    Refused refused;
    FileAccess saved;
    std::vector<AccessCheck> checks;
};

inline const Person kAMemberOfTheGroup{"a member of the file's group", kMember, kMemberPrimaryGroup, {kGroup}};
inline const Person kTheNamedUser{"the named user", kOtherMember, kForeignGroup + 1, {}};
inline const Person kAForeignMember{"a member of the group the saver is not in", kForeignMember, kForeignGroup, {}};
inline const Person kTheOldOwner{"the old owner", kOwner, kOwner, {}};

inline const KeptAccessCase kKeptAccess[] = {
    {"an access ACL, saved by root", {kOwner, kGroup, 0660, kNamedUserAcl}, By::Root, Refused::Nothing,  //
     {kOwner, kGroup, 0660, kNamedUserAcl},
     {{kTheNamedUser, O_RDONLY, true}, {kAMemberOfTheGroup, O_RDONLY, false}}},
    // The group's bits become the others': here the others had nothing.
    {"a group the saver is not in, saved by the file's owner", {kMember, kForeignGroup, 0640, ""}, By::Member,
     Refused::Nothing, {kMember, kMemberPrimaryGroup, 0600, ""},
     {{kAForeignMember, O_RDONLY, false}, {{"a member of the saver's group", kOtherMember, kMemberPrimaryGroup, {}},
                                           O_RDONLY, false}}},
    // The others read, the group did not: its members, now others, must not.
    {"a group the saver is not in, where only the others read", {kMember, kForeignGroup, 0604, ""}, By::Member,
     Refused::Nothing, {kMember, kMemberPrimaryGroup, 0600, ""}, {{kAForeignMember, O_RDONLY, false}}},
    // The same for an ACL's owning group: the named user keeps its access.
    {"an ACL's owning group the saver is not in",
     {kMember, kForeignGroup, 0664, aclBytes({{1, 6, 0}, {2, 6, kOtherMember}, {4, 0, 0}, {0x10, 6, 0}, {0x20, 4, 0}})},
     By::Member, Refused::Nothing,
     {kMember, kMemberPrimaryGroup, 0660,
      aclBytes({{1, 6, 0}, {2, 6, kOtherMember}, {4, 0, 0}, {0x10, 6, 0}, {0x20, 0, 0}})},
     {{kTheNamedUser, O_RDONLY, true}, {kAForeignMember, O_RDONLY, false}}},
    // Saved as root where no attribute can be set: uid 65000, whom the ACL
    // denied, and the group, which the mask let only read, gain nothing.
    {"an ACL that cannot be copied, saved by root",
     {kOwner, kGroup, 0644, aclBytes({{1, 6, 0}, {2, 0, 65000}, {4, 6, 0}, {0x10, 4, 0}, {0x20, 4, 0}})}, By::Root,
     Refused::Fsetxattr, {kOwner, kGroup, 0600, ""},
     {{{"the user the ACL denied", 65000, 65000, {}}, O_RDONLY, false}, {kAMemberOfTheGroup, O_WRONLY, false}}},
    // The same where the file system has no room for the attribute.
    {"an ACL the file system has no room for, saved by root",
     {kOwner, kGroup, 0644, aclBytes({{1, 6, 0}, {2, 0, 65000}, {4, 6, 0}, {0x10, 4, 0}, {0x20, 4, 0}})}, By::Root,
     Refused::FsetxattrNoSpace, {kOwner, kGroup, 0600, ""},
     {{{"the user the ACL denied", 65000, 65000, {}}, O_RDONLY, false}, {kAMemberOfTheGroup, O_WRONLY, false}}},
    // Whether there is an ACL cannot be read (no getxattrat; the member may
    // write the file but not read it): uid 1004, whom it denied, gains nothing.
    {"an ACL that cannot be read, saved by a member",
     {kOwner, kGroup, 0622, aclBytes({{1, 6, 0}, {2, 0, 1004}, {4, 2, 0}, {0x10, 2, 0}, {0x20, 2, 0}})}, By::Member,
     Refused::Getxattrat, {kMember, kGroup, 0600, ""},
     {{{"the user the ACL denied", 1004, 1004, {}}, O_WRONLY, false}}},
    // An owner the member cannot give: the old owner, now one of the
    // others, gets no more than it had.
    {"an owner the saver cannot give, who had less than the others", {kOwner, kGroup, 0466, ""}, By::Member,
     Refused::Nothing, {kMember, kGroup, 0444, ""}, {{kTheOldOwner, O_WRONLY, false}}},
    // statx refused: the checks before the save look by other calls, and a
    // plain file is saved with all it had (statCallsRefused: not on 32-bit
    // builds under EPERM).
    {"a plain file, statx refused (EPERM)", {kOwner, kGroup, 0640, ""}, By::Root, Refused::StatxPermission,  //
     {kOwner, kGroup, 0640, ""}, {{kAMemberOfTheGroup, O_RDONLY, true}, {kAMemberOfTheGroup, O_WRONLY, false}}},
    {"a plain file, statx refused (ENOSYS)", {kOwner, kGroup, 0640, ""}, By::Root, Refused::StatxMissing,  //
     {kOwner, kGroup, 0640, ""}, {{kAMemberOfTheGroup, O_RDONLY, true}, {kAMemberOfTheGroup, O_WRONLY, false}}},
};

// Makes a regular file holding kEarlier at `target` with `access`. False
// where it cannot, with a reason where the file system keeps no ACLs (the
// row cannot be shown here).
inline bool makeTargetWith(const FileAccess& access, const std::string& target, std::string* skip) {
    if (!makeTarget(Target::Regular, target, "") || chown(target.c_str(), access.owner, access.group) != 0 ||
        chmod(target.c_str(), access.mode) != 0)
        return false;
    if (access.acl.empty() ||
        lsetxattr(target.c_str(), "system.posix_acl_access", access.acl.data(), access.acl.size(), 0) == 0)
        return true;
    *skip = std::string("this file system keeps no access ACL (") + std::strerror(errno) + ")";
    return false;
}

// Makes the row's target in a folder shareWithTheGroup() made. False, with
// a reason, when this file system cannot show the row (no ACLs).
inline bool makeKeptAccessTarget(const KeptAccessCase& c, const std::string& target, std::string* skip) {
    return makeTargetWith(c.old, target, skip);
}

// Who saves the row's target: root, or kMember (with kGroup besides).
inline bool savedByMember(const KeptAccessCase& c) { return c.by == By::Member; }

// Checks `target`: a regular file with `access`, which the kernel lets
// each check's person open as the check says.
inline void expectAccess(const std::string& target, const FileAccess& access, const std::vector<AccessCheck>& checks) {
    struct stat st {};
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, access.owner);
    EXPECT_EQ(st.st_gid, access.group);
    char got[8], expected[8];
    std::snprintf(got, sizeof got, "0%o", unsigned(st.st_mode & 07777));
    std::snprintf(expected, sizeof expected, "0%o", unsigned(access.mode));
    EXPECT_STREQ(got, expected);
    EXPECT_TRUE(accessAclOf(target) == access.acl) << "the ACL is not the one expected";
    for (const auto& check : checks)
        EXPECT_EQ(mayOpen(target, check.person, check.flags), check.allowed)
            << check.person.who << (check.flags == O_RDONLY ? " reading" : " writing");
}

// Checks the row's target after the save: saved, as the row says, and
// nobody may open it who could not before.
inline void expectKeptAccessRow(const KeptAccessCase& c, const std::string& target) {
    EXPECT_NE(contentOf(target), kEarlier);
    expectAccess(target, c.saved, c.checks);
}

// ---- An ACL the file system failed to set ----------------------------------

// The target holds kNamedUserAcl; the saver's fsetxattr fails with an
// error that says nothing of what the file system can hold (EIO): the
// access cannot be given, so the save fails before the exchange and the
// old file stays whole, its ACL with it. (Flattening the ACL, as for a file
// system that cannot hold it, would give the named user's access to no one
// or to the group; carrying on without it, to whoever the mode lets in.)
struct AclNotTakenCase {
    const char* label;
    Refused refused;
};
inline const AclNotTakenCase kAclNotTaken[] = {
    {"an access ACL the file system failed to set (EIO), saved by root", Refused::FsetxattrIo},
};

// The row's target: kOwner:kGroup, 0660, kNamedUserAcl; after the failed
// save, the old file with all of it.
inline const FileAccess kAclNotTakenTarget{kOwner, kGroup, 0660, kNamedUserAcl};

// Makes the row's target. False, with a reason, where the file system
// keeps no ACLs.
inline bool makeAclNotTakenTarget(const std::string& target, std::string* skip) {
    return makeTargetWith(kAclNotTakenTarget, target, skip);
}

// The target after the failed save: the old file, byte for byte, with its
// owner, group, mode and ACL.
inline void expectAclNotTakenRow(const std::string& target) {
    EXPECT_TRUE(contentOf(target) == kEarlier) << "the old file was replaced";
    expectAccess(target, kAclNotTakenTarget, {{kTheNamedUser, O_RDONLY, true}, {kAMemberOfTheGroup, O_RDONLY, false}});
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

// Why a row is not shown whose child could not hide /proc.
inline const char* const kProcNotHidden = "this process may not hide /proc in a mount namespace of its own";

// ---- A new name where the folder has a default ACL -------------------------

// user::rwx, user:kOtherMember:r-x, group::rwx, mask::r-x, other::---: a
// plain create there gets user::rw-, the named user r--, the group's share
// r--, others nothing, whatever the umask (which a default ACL overrides).
inline const std::string kFolderDefaultAcl =
    aclBytes({{1, 7, 0}, {2, 5, kOtherMember}, {4, 7, 0}, {0x10, 5, 0}, {0x20, 0, 0}});

struct NewNameCase {
    const char* label;
    mode_t umask;
    bool procHidden;  // the umask cannot be read (hideProc)
};
inline const NewNameCase kNewNames[] = {
    {"umask 022", 022, false},
    {"umask 000", 000, false},
    {"umask 000, /proc hidden", 000, true},
};

// Gives `folder` kFolderDefaultAcl. False, with a reason, where the file
// system keeps no ACLs.
inline bool giveDefaultAcl(const std::string& folder, std::string* skip) {
    if (setxattr(folder.c_str(), "system.posix_acl_default", kFolderDefaultAcl.data(), kFolderDefaultAcl.size(), 0) ==
        0)
        return true;
    *skip = std::string("this file system keeps no default ACL (") + std::strerror(errno) + ")";
    return false;
}

// A plain create of `path` (open O_CREAT, mode 0666) under `mask`, by a
// child: the kernel's own answer to what a new file there gets.
inline bool plainCreate(const std::string& path, mode_t mask) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        umask(mask);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        _exit(fd >= 0 ? 0 : 1);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The saved file `target` has what the plain create `reference` got: mode
// and access ACL; and someone neither the named user nor in the group may
// not read it.
inline void expectLikePlainCreate(const std::string& target, const std::string& reference) {
    struct stat saved {}, plain {};
    ASSERT_EQ(lstat(target.c_str(), &saved), 0);
    ASSERT_EQ(lstat(reference.c_str(), &plain), 0);
    char got[8], expected[8];
    std::snprintf(got, sizeof got, "0%o", unsigned(saved.st_mode & 07777));
    std::snprintf(expected, sizeof expected, "0%o", unsigned(plain.st_mode & 07777));
    EXPECT_STREQ(got, expected);
    EXPECT_TRUE(accessAclOf(target) == accessAclOf(reference)) << "the ACL is not a plain create's";
    EXPECT_FALSE(mayOpen(target, {"an outsider", 65531, 65531, {}}, O_RDONLY));
}

// ---- Targets that cannot be replaced ---------------------------------------

enum class Obstacle { StickyFolder, AppendOnly, Immutable, MountPoint };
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
    {"a file mounted over the name", Obstacle::MountPoint, "it is a mount point"},
};

// What the kernel refuses the saver in each row: nothing, then statx
// (EPERM, ENOSYS), which the checks before a save must work without.
inline const Refused kUnreplaceableRefusals[] = {Refused::Nothing, Refused::StatxPermission, Refused::StatxMissing};

inline std::string labelOf(const UnreplaceableCase& c, Refused refused) {
    return c.label + std::string(labelOf(refused));
}

// Who saves the row's target: root, or kMember (with kGroup besides).
inline bool savedByMember(const UnreplaceableCase& c) { return c.obstacle == Obstacle::StickyFolder; }

// The file a mount-point row mounts over its target, beside it.
inline std::string mountedOver(const std::string& target) { return target + "-mounted"; }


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
    if (c.obstacle == Obstacle::MountPoint) return makeTarget(Target::Regular, mountedOver(target), "");
    if (flags.set(target, c.obstacle == Obstacle::AppendOnly ? FS_APPEND_FL : FS_IMMUTABLE_FL)) return true;
    *skip = std::string("this file system keeps no attribute flags (") + std::strerror(errno) + ")";
    return false;
}

// In the child that saves the row's target, before the save: the mount
// point's row mounts a file over it, in a mount namespace of the child's
// own, so nothing outside the child sees it. False where this process may
// not (no CAP_SYS_ADMIN).
inline bool prepareUnreplaceableInChild(const UnreplaceableCase& c, const std::string& target) {
    if (c.obstacle != Obstacle::MountPoint) return true;
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount(mountedOver(target).c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

// Why a row's child ended with kCannotPrepare: the mount over its target,
// or the refusal, whichever the row needs.
inline std::string whyNotPrepared(const UnreplaceableCase& c, Refused refused) {
    std::string why;
    if (c.obstacle == Obstacle::MountPoint) why = "this process may not mount in a mount namespace of its own";
    if (refused != Refused::Nothing) why += (why.empty() ? "" : ", or ") + std::string(kNoSeccomp);
    return why;
}

// ---- Ids a user namespace does not map -------------------------------------

// The uid_map and gid_map of the namespace a row's saver enters, as its
// parent, root of the initial namespace, writes them ("inside outside
// count" lines): root and nobody only, as a container's map that includes
// 65534; the same with one user more, whom an ACL names; and a rootless
// container's 65536 ids from host 200000, where host root is not mapped.
inline const char* const kRootAndNobody = "0 0 1\n65534 65534 1\n";
inline const char* const kRootUser1004AndNobody = "0 0 1\n1004 1004 1\n65534 65534 1\n";
inline const char* const kRootless = "0 200000 65536\n";
constexpr uid_t kRootlessBase = 200000;

// In a child with one thread (unshare(CLONE_NEWUSER) refuses a process
// with threads): starts a grandchild in a user namespace of its own,
// whose uid and gid maps this process writes (a process may write only a
// one-line map for itself; root of the parent namespace may write any),
// and which then becomes root there (setgroups, setresgid, setresuid 0).
// Returns true in the grandchild, which goes on with the row's work; this
// process waits for it and ends with its exit code (128 + the signal that
// ended it), never returning. The grandchild ends with kCannotPrepare where
// no such namespace can be made (no user namespaces; under qemu-i386,
// whose threads every process has); false where no grandchild starts.
inline bool inUserNamespace(const char* map) {
    int unshared[2], mapped[2];
    if (pipe2(unshared, O_CLOEXEC) != 0) return false;
    if (pipe2(mapped, O_CLOEXEC) != 0) {
        close(unshared[0]);
        close(unshared[1]);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t inner = fork();
    if (inner < 0) return false;
    if (inner == 0) {
        close(unshared[0]);
        close(mapped[1]);
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(kCannotPrepare);
        const char made = unshare(CLONE_NEWUSER) == 0;
        char written = 0;
        if (::write(unshared[1], &made, 1) != 1 || !made || ::read(mapped[0], &written, 1) != 1 || !written)
            _exit(kCannotPrepare);
        close(unshared[1]);
        close(mapped[0]);
        if (setgroups(0, nullptr) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0) _exit(kCannotPrepare);
        return true;
    }
    close(unshared[1]);
    close(mapped[0]);
    const auto put = [inner](const char* file, const char* text) {
        const std::string path = "/proc/" + std::to_string(inner) + "/" + file;
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        const bool written = fd >= 0 && ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
        if (fd >= 0) close(fd);
        return written;
    };
    char made = 0;
    const char written =
        ::read(unshared[0], &made, 1) == 1 && made && put("uid_map", map) && put("gid_map", map);
    (void)!::write(mapped[1], &written, 1);
    close(unshared[0]);
    close(mapped[1]);
    int status = 0;
    while (waitpid(inner, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Why a row is not shown whose child could not enter its namespace.
inline const char* const kNoUserNamespace =
    "this process may not make a user namespace (one with threads, as under qemu-i386, may not)";

// A row: the namespace's map; the target (owner, group, mode, access ACL)
// and its folder (owner, group, mode) as the host sees them; and what the
// saved file must be, with who may then open it how, asked of the kernel
// in the host's ids. Root of the namespace saves. The kernel shows an
// owner or group the map lacks as the overflow id, 65534, which the map
// may give to someone else, and an ACL entry's id so as -1: neither is
// given nor taken as kept, and nobody gains (host 65534, or what 65534 is
// there).
struct UnmappedIdsCase {
    const char* label;
    const char* map;
    FileAccess old;
    uid_t folderOwner;
    gid_t folderGroup;
    mode_t folderMode;
    FileAccess saved;
    std::vector<AccessCheck> checks;
};

inline const Person kHostNobody{"host uid 65534", 65534, 65534, {}};
inline const Person kRootlessNobody{"host uid 265534 (65534 in the namespace)", kRootlessBase + 65534,
                                    kRootlessBase + 65534, {}};

inline const UnmappedIdsCase kUnmappedIds[] = {
    // Others may write it; its owner and group show as 65534, which is
    // host nobody here: neither is given, nobody gains.
    {"a file of unmapped ids, root and nobody mapped", kRootAndNobody, {12345, 12345, 0602, ""}, 0, 0, 0755,  //
     {0, 0, 0600, ""}, {{kHostNobody, O_RDONLY, false}, {kHostNobody, O_WRONLY, false}}},
    // A group shown as 65534 is not given: its members, now others, and
    // host group 65534's gain nothing.
    {"a group that is not mapped, root and nobody mapped", kRootAndNobody, {0, 12346, 0640, ""}, 0, 0, 0755,  //
     {0, 0, 0600, ""}, {{{"a member of host group 65534 and of 12346", 23456, 65534, {12346}}, O_RDONLY, false}}},
    // Set-id bits on ids that cannot be kept go, and the file is not
    // nobody's: everyone had everything, and keeps no more.
    {"a set-id file of unmapped ids, root and nobody mapped", kRootAndNobody, {12345, 12345, 06777, ""}, 0, 0, 0755,
     {0, 0, 0777, ""}, {}},
    // A set-group-id folder gives the new file its group, 12346, which
    // shows as 65534 like the old file's 12347: never taken as the same.
    {"a set-group-id folder's group beside the file's, both unmapped", kRootAndNobody, {0, 12347, 0660, ""}, 0,
     12346, 02777, {0, 12346, 0600, ""}, {{{"a member of 12346, not of 12347", 23457, 12346, {}}, O_RDONLY, false}}},
    // A rootless namespace: host uid 1000's file, saved by its root (host
    // 200000), whose own 65534 is host 265534.
    {"a host user's file, saved in a rootless namespace", kRootless, {1000, 1000, 0602, ""}, kRootlessBase,
     kRootlessBase, 0755, {kRootlessBase, kRootlessBase, 0600, ""},
     {{kRootlessNobody, O_RDONLY, false}, {kRootlessNobody, O_WRONLY, false}}},
    // A named user the namespace does not map (12345; the kernel shows the
    // entry's id as -1, 4294967295, and will not take it back) goes, its
    // user falling among the others; no entry names 65534 (host nobody),
    // who gains nothing, and the mapped named user 1004 keeps its access.
    {"an ACL naming an unmapped user", kRootUser1004AndNobody,
     {0, 0, 0660, aclBytes({{1, 6, 0}, {2, 6, 1004}, {2, 4, 12345}, {4, 0, 0}, {0x10, 6, 0}, {0x20, 0, 0}})}, 0, 0,
     0755,  //
     {0, 0, 0660, aclBytes({{1, 6, 0}, {2, 6, 1004}, {4, 0, 0}, {0x10, 6, 0}, {0x20, 0, 0}})},
     {{{"the mapped named user", 1004, 1004, {}}, O_RDONLY, true},
      {kHostNobody, O_RDONLY, false},
      {{"the unmapped named user", 12345, 12345, {}}, O_WRONLY, false}}},
};

// Makes the row's target (a regular file holding kEarlier) in `folder`,
// the test's own, and gives the folder the row's owner, group and mode.
// False, with a reason, when this file system cannot show the row (no
// ACLs).
inline bool makeUnmappedIdsTarget(const UnmappedIdsCase& c, const std::string& folder, const std::string& target,
                                  std::string* skip) {
    if (chown(folder.c_str(), c.folderOwner, c.folderGroup) != 0 || chmod(folder.c_str(), c.folderMode) != 0)
        return false;
    return makeTargetWith(c.old, target, skip);
}

// Checks the row's target after the save.
inline void expectUnmappedIdsRow(const UnmappedIdsCase& c, const std::string& target) {
    EXPECT_NE(contentOf(target), kEarlier);
    expectAccess(target, c.saved, c.checks);
}

// Rows a table test could not show here (a file system without ACLs or
// attribute flags, no namespaces of its own), with why: the test runs every
// other row, then skips naming these.
class RowsNotShown {
public:
    void add(const std::string& row, const std::string& why) { rows_.insert(row + ": " + why); }
    // Whether `make` made the row's target. Where it could not, it gives
    // the reason this machine cannot show the row, which collects it (with
    // no reason, the target could not be made at all: the test fails).
    bool targetMade(const std::string& row, const std::function<bool(std::string* skip)>& make) {
        std::string skip;
        if (make(&skip)) return true;
        EXPECT_FALSE(skip.empty()) << "cannot make the target";
        if (!skip.empty()) add(row, skip);
        return false;
    }
    // Whether the row's child made the row's conditions: where it ended
    // with kCannotPrepare (`exitCode`), the row is collected with `why`.
    bool prepared(const std::string& row, int exitCode, const std::string& why) {
        if (exitCode != kCannotPrepare) return true;
        add(row, why);
        return false;
    }
    bool empty() const { return rows_.empty(); }
    std::string text() const {
        std::string text;
        for (const std::string& row : rows_) text += (text.empty() ? "" : "; ") + row;
        return "rows not shown here: " + text;
    }

private:
    std::set<std::string> rows_;
};

// The folder one row runs in: made as the object is, and removed with all
// it holds as the object goes, however the row ends (continue, a skip, a
// failed ASSERT), so that the next row finds no trace of it, nor the owner
// and mode it gave the folder. Objects declared after it in the row (such
// as AttributeFlags) go first.
class RowFolder {
public:
    explicit RowFolder(const std::string& path) : path_(path) { std::filesystem::create_directories(path_); }
    ~RowFolder() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
        if (error) ADD_FAILURE() << "cannot remove " << path_ << ": " << error.message();
    }
    RowFolder(const RowFolder&) = delete;
    RowFolder& operator=(const RowFolder&) = delete;

private:
    const std::string path_;
};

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

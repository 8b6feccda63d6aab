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
//   stopped mid-render).
// The longest name and path are rows of the suites' own tests
// (LongestNameAndLongestPathAreSaved; AnyLegalNameAndPathIsSaved).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace save_cases

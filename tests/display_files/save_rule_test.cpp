// Every save of the pack, through the stand-in host: FrameSaver's frame
// file, the spectrum display's dump (its listing, and its WAV file from the
// WAV/AIFF writer) and Dbg's dump (listing and WAV file). A save keeps the
// permissions, owner and group of the file it replaces; it saves the longest
// name and a full path at the system's limit; and temporary names planted in
// advance (the pattern of an earlier version, ".name.<pid>-<n>.tmp") cannot
// stop it. The rows of the save table (tests/common/save_cases.h) run here
// for the libraries: target kinds, modes, owner and group as root and as a
// member of the group, access kept and widened for no one, an ACL the file
// system failed to set, ids a user namespace does not map, new names as a
// plain create makes them, targets that cannot be replaced (also with
// statx refused), a size limit, the temporary's privacy, the last-moment
// change, and on the Windows build the lost target.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <set>

#include "tests/common/frame_rig.h"
#include "tests/common/save_cases.h"
#include "tests/display_files/display_fixture.h"
#include "tests/display_files/file_faults.h"

namespace display_files {
namespace {

using standin::DspInstance;
using standin::GuiInstance;

// One of the pack's saves. save(folder, name) writes `name` in `folder`;
// Dbg writes only its own names, so its rows name the one they check.
struct Saver {
    const char* label;
    const char* fixedName;  // null: any name ending in `suffix`
    const char* suffix;
    std::function<void(const std::string& folder, const std::string& name)> save;
};

std::u16string utf16Of(const std::string& bytes) { return std::u16string(bytes.begin(), bytes.end()); }

void saveFrame(const std::string& folder, const std::string& name) {
    GuiInstance saver(pack(), "FrameSaver", gmpi::REG_GUI);
    saver.sendText("File Name", utf16Of(folder + "/" + name));
    saver.send("Spectrum", frame_rig::frameBytes(frame_rig::randomBins(256, 41)));
    saver.sendBool("Save", true);
}

// The spectrum display's dump of base name `name` less its 4-byte suffix.
void saveDisplayDump(const std::string& folder, const std::string& name) {
    GuiInstance gui(pack(), "SpAnalyzer", gmpi::REG_GUI_GFX);
    gui.sendText("Dump Name", utf16Of(folder + "/" + name.substr(0, name.size() - 4)));
    gui.send("Spectrum In", frame_rig::frameBytes(frame_rig::randomBins(256, 42)));
    gui.sendBool("Dump", true);
}

void saveDbgDump(const std::string& folder, const std::string&) {
    setenv("QSM_DUMP_DIR", folder.c_str(), 1);
    {
        DspInstance dbg(frame_rig::pack(), "Dbg");
        dbg.run(16);
        dbg.setBool("Dump", true);
        dbg.setValue("Spectrum In", frame_rig::frameBytes(frame_rig::randomBins(256, 43)));
        dbg.run(16);
    }
    unsetenv("QSM_DUMP_DIR");
}

const Saver kSavers[] = {
    {"FrameSaver", nullptr, ".bin", saveFrame},
    {"display dump listing", nullptr, ".txt", saveDisplayDump},
    {"display dump WAV", nullptr, ".wav", saveDisplayDump},
    {"Dbg listing", "Debug_SpectrumList.txt", "", saveDbgDump},
    {"Dbg WAV", "Debug_IFFT.wav", "", saveDbgDump},
};

std::string nameFor(const Saver& saver, size_t length) {
    if (saver.fixedName) return saver.fixedName;
    const std::string suffix = saver.suffix;
    return std::string(length - suffix.size(), 'n') + suffix;
}

const std::vector<uint8_t> kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

// Saved: the target is a regular file that no longer holds kEarlier.
bool saved(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    return bytes.size() > 100 && bytes != kEarlier;
}

// Removes a folder and all in it through descriptors, so that names whose
// full path passes PATH_MAX go too.
void removeTreeAt(int parent, const std::string& name) {
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        std::vector<std::string> names;
        if (DIR* d = fdopendir(dup(fd))) {
            // readdir64: 32-bit readdir fails (EOVERFLOW) under qemu-i386 on a 64-bit host.
            while (const dirent64* e = readdir64(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            closedir(d);
        }
        for (const auto& n : names)
            if (unlinkat(fd, n.c_str(), 0) != 0) removeTreeAt(fd, n);
        close(fd);
    }
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Nested folders under `root`, made one by one relative to the one before,
// such that the last one's path plus "/" and a name of `nameLength` bytes is
// `pathLength` bytes long; with pathLength 0, one folder. Removed with all
// in them when the object ends.
class DeepFolder {
public:
    DeepFolder(const fs::path& root, size_t pathLength, size_t nameLength) : root_(root), path_(root.string()) {
        size_t remaining = pathLength == 0 ? 2 : pathLength - nameLength - 1 - path_.size();  // for the "/folder"s
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int depth = 0; fd >= 0 && remaining >= 2; ++depth) {
            size_t length = std::min<size_t>(200, remaining - 1);
            if (remaining - 1 - length == 1) --length;  // the next folder needs two bytes at least
            const std::string folder(length, char('a' + depth % 26));
            const int next = mkdirat(fd, folder.c_str(), 0700) == 0
                                 ? openat(fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                 : -1;
            close(fd);
            fd = next;
            if (depth == 0) first_ = folder;
            path_ += "/" + folder;
            remaining -= 1 + length;
        }
        if (fd >= 0) close(fd);
    }
    ~DeepFolder() {
        const int fd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && !first_.empty()) removeTreeAt(fd, first_);
        if (fd >= 0) close(fd);
    }
    const std::string& path() const { return path_; }

private:
    fs::path root_;
    std::string path_;
    std::string first_;
};

using save_cases::kCannotPrepare;

class SaveRuleTest : public TempFolderTest {
protected:
    // Saves `name` in a child working in the test's folder, so that no
    // folder above it need be open to a member; as kMember (with kGroup
    // besides) where `asMember`; after `prepare`, in the child, where given.
    // The child's result: 0 once saved; kCannotPrepare when `prepare` says
    // this machine cannot make the row (no seccomp, no namespace of its own).
    int saveInTheFolder(const Saver& saver, const std::string& name, bool asMember,
                        const std::function<bool()>& prepare = {}) const {
        return file_faults::inChild([&] {
            if (chdir(dir.c_str()) != 0) return 1;
            if (prepare && !prepare()) return kCannotPrepare;
            if (asMember && !save_cases::becomeGroupMember()) return 2;
            saver.save(".", name);
            return 0;
        });
    }
};

// A save keeps the mode of the file it replaces, not that of a new file
// (0666 less the umask), and as root its owner and group too; a private
// file stays private. The Windows build keeps them through ReplaceFileW,
// which the PE loader gives the same rule.
TEST_F(SaveRuleTest, SavesKeepTheModeOwnerAndGroupOfWhatTheyReplace) {
    const bool root = geteuid() == 0;
    for (const Saver& saver : kSavers) {
        for (mode_t mode : {mode_t(0600), mode_t(0751), mode_t(0640)}) {
            SCOPED_TRACE(std::string(saver.label) + " mode " + std::to_string(mode));
            const save_cases::RowFolder folder(dir.string());
            const std::string name = nameFor(saver, 12);
            const std::string target = file(name);
            write(target, kEarlier);
            ASSERT_EQ(chmod(target.c_str(), mode), 0);
            if (root) {
                ASSERT_EQ(chown(target.c_str(), 12345, 23456), 0);
            }
            struct stat before {};
            ASSERT_EQ(stat(target.c_str(), &before), 0);

            saver.save(dir.string(), name);
            ASSERT_TRUE(saved(target));
            struct stat after {};
            ASSERT_EQ(stat(target.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & 07777, mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
        }
    }
}

// The longest name a file may have (255 bytes), a full path of PATH_MAX - 1
// bytes, and both at once are saved and leave no temporary file. Dbg's names
// are its own, so its rows check the long path only. Windows exempts a long
// path: without the "\\?\" form, which the libraries do not make, Windows
// takes no path past 260 units, and the DLL's full paths reach Linux whole
// under the PE loader, where the temporary's path may pass PATH_MAX (when
// the target's name is shorter than the temporary's): there such a save is
// either made or refused whole, leaving nothing.
TEST_F(SaveRuleTest, LongestNameAndLongestPathAreSaved) {
    struct Case {
        bool longName;
        bool longPath;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
        for (const Saver& saver : kSavers) {
            if (c.longName && saver.fixedName) continue;
            SCOPED_TRACE(std::string(saver.label) + (c.longName ? " 255-byte name" : "") +
                         (c.longPath ? " path of PATH_MAX - 1" : ""));
            const std::string name = nameFor(saver, c.longName ? 255 : 5);
            const DeepFolder folder(dir, c.longPath ? PATH_MAX - 1 : 0, name.size());
            const std::string target = folder.path() + "/" + name;
            if (c.longPath) {
                ASSERT_EQ(target.size(), size_t(PATH_MAX - 1));
            }
            saver.save(folder.path(), name);
            const auto names = file_faults::namesIn(folder.path());
            for (const auto& n : names) EXPECT_NE(n.front(), '.') << n;  // no temporary left
            if (c.longPath && loadedTheDll()) {
                EXPECT_TRUE(names.empty() || saved(target));
                continue;
            }
            EXPECT_TRUE(saved(target));
        }
    }
}

// The names an earlier version tried in turn for this process (its id, then
// a count from 0), all taken in advance in a shared folder, as another user
// could: the save is made all the same, and the planted files stay as they
// were. (The Windows build used the thread's id, the process's id here.)
TEST_F(SaveRuleTest, PlantedTemporaryNamesDoNotStopASave) {
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(saver.label);
        const save_cases::RowFolder folder(dir.string());
        const std::string name = nameFor(saver, 12);
        std::set<std::string> planted;
        for (int n = 0; n < 2048; ++n) {
            const std::string decoy = "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp";
            write(file(decoy), kEarlier);
            planted.insert(decoy);
        }
        saver.save(dir.string(), name);
        EXPECT_TRUE(saved(file(name)));
        std::set<std::string> hidden;
        for (const auto& n : file_faults::namesIn(dir))
            if (n.front() == '.') hidden.insert(n);
        EXPECT_EQ(hidden, planted);
        EXPECT_EQ(read(file(*planted.begin())), kEarlier);
    }
}

// Save-table rows: each saver's target is a missing name, a regular file, a
// link, a FIFO, a folder or a socket. A refused one is left as it was (the
// same node; a link's file untouched), and nothing else is left beside it.
TEST_F(SaveRuleTest, TableTargetKinds) {
    using save_cases::Target;
    for (const Saver& saver : kSavers) {
        for (const auto& c : save_cases::kKinds) {
            SCOPED_TRACE(std::string(saver.label) + ", " + c.label);
            const save_cases::RowFolder folder(dir.string());
            const std::string name = nameFor(saver, 12);
            const std::string target = file(name), elsewhere = file("elsewhere");
            write(elsewhere, kEarlier);
            ASSERT_TRUE(save_cases::makeTarget(c.target, target, elsewhere));
            struct stat before {};
            const bool existed = lstat(target.c_str(), &before) == 0;
            EXPECT_EQ(file_faults::inChild([&] {
                          saver.save(dir.string(), name);
                          return 0;
                      }),
                      0);
            for (const auto& n : file_faults::namesIn(dir)) EXPECT_NE(n.front(), '.') << n;  // no temporary left
            if (c.saved) {
                EXPECT_TRUE(saved(target));
            } else {
                struct stat after {};
                ASSERT_TRUE(existed);
                ASSERT_EQ(lstat(target.c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(read(elsewhere), kEarlier);
            }
        }
    }
}

// Save-table rows: modes, owner and group. Root keeps all three; a user who
// is not root (uid 65534, a member of the target's group, in a folder of
// that group) keeps the group and the mode, set-group-id bit included, and
// may not replace a file its group may not write. The Windows build keeps
// them through the PE loader's ReplaceFileW, and refuses a read-only file.
TEST_F(SaveRuleTest, TableModesOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files an owner and becoming another user need root";
    pack();  // loaded here, not in each child
    for (const Saver& saver : kSavers) {
        for (const auto& c : save_cases::kAccess) {
            SCOPED_TRACE(std::string(saver.label) + ", " + save_cases::labelOf(c));
            const save_cases::RowFolder folder(dir.string());
            ASSERT_TRUE(save_cases::shareWithTheGroup(dir.string()));
            const std::string name = nameFor(saver, 12);
            const std::string target = file(name);
            ASSERT_TRUE(save_cases::makeTarget(save_cases::Target::Regular, target, ""));
            ASSERT_EQ(chown(target.c_str(), save_cases::kOwner, save_cases::kGroup), 0);
            ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
            EXPECT_EQ(saveInTheFolder(saver, name, c.who == save_cases::Saver::GroupMember), 0);
            auto expected = c;
            if (loadedTheDll() && !(c.mode & 0222)) expected.saved = false;  // the read-only attribute
            save_cases::expectAccessRow(expected, target);
            for (const auto& n : file_faults::namesIn(dir)) EXPECT_NE(n.front(), '.') << n;
        }
    }
}

// Save-table rows: access the old file gave is kept and widened for no one,
// asked of the kernel: an access ACL is copied whole; where the group, the
// owner or the ACL cannot be carried over, or whether there is an ACL
// cannot be read, the people they covered gain nothing. The Windows build
// gives access through the PE loader's ReplaceFileW, by the same step.
TEST_F(SaveRuleTest, TableKeptAccess) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files an owner and becoming another user need root";
    pack();
    save_cases::RowsNotShown notShown;
    for (const Saver& saver : kSavers) {
        for (const auto& c : save_cases::kKeptAccess) {
            SCOPED_TRACE(std::string(saver.label) + ", " + c.label);
            if (save_cases::statCallsRefused(c.refused)) {
                notShown.add(c.label, save_cases::kStatCallsFail);
                continue;
            }
            const save_cases::RowFolder folder(dir.string());
            ASSERT_TRUE(save_cases::shareWithTheGroup(dir.string()));
            const std::string name = nameFor(saver, 12);
            const std::string target = file(name);
            if (!notShown.targetMade(c.label, [&](std::string* skip) {
                    return save_cases::makeKeptAccessTarget(c, target, skip);
                }))
                continue;
            const int result = saveInTheFolder(saver, name, save_cases::savedByMember(c),
                                               [&c] { return save_cases::refuseInChild(c.refused); });
            if (!notShown.prepared(c.label, result, save_cases::kNoSeccomp)) continue;
            EXPECT_EQ(result, 0);
            save_cases::expectKeptAccessRow(c, target);
            for (const auto& n : file_faults::namesIn(dir)) EXPECT_NE(n.front(), '.') << n;
        }
    }
    if (!notShown.empty()) GTEST_SKIP() << notShown.text();
}

// Save-table rows: an access ACL the file system failed to set (EIO, where
// it could hold one): the save fails, and the old file stays byte for byte
// with its owner, group, mode and ACL; no temporary is left. It used to be
// saved with the ACL flattened, as for a file system without ACLs. The
// Windows build fails in the PE loader's ReplaceFileW, by the same step.
TEST_F(SaveRuleTest, TableAclNotTaken) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files an owner needs root";
    pack();
    save_cases::RowsNotShown notShown;
    for (const Saver& saver : kSavers) {
        for (const auto& c : save_cases::kAclNotTaken) {
            SCOPED_TRACE(std::string(saver.label) + ", " + c.label);
            const save_cases::RowFolder folder(dir.string());
            const std::string name = nameFor(saver, 12);
            const std::string target = file(name);
            if (!notShown.targetMade(c.label, [&](std::string* skip) {
                    return save_cases::makeAclNotTakenTarget(target, skip);
                }))
                continue;
            const int result =
                saveInTheFolder(saver, name, false, [&c] { return save_cases::refuseInChild(c.refused); });
            if (!notShown.prepared(c.label, result, save_cases::kNoSeccomp)) continue;
            EXPECT_EQ(result, 0);
            save_cases::expectAclNotTakenRow(target);
            for (const auto& n : file_faults::namesIn(dir)) EXPECT_NE(n.front(), '.') << n;
        }
    }
    if (!notShown.empty()) GTEST_SKIP() << notShown.text();
}

// Save-table rows: saved by root of a user namespace that does not map
// every id (the test's folder its working folder, so that no folder above
// need be open to it): an owner, a group or a named ACL entry it sees only
// as the overflow id is never given, nor taken as the new file's own, and
// nobody gains, host nobody and the namespace's own 65534 included. They
// used to be given back as 65534: to host nobody, or to whoever 65534 is
// in the namespace.
TEST_F(SaveRuleTest, TableUnmappedIds) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files an owner and writing a namespace's maps need root";
    pack();
    save_cases::RowsNotShown notShown;
    for (const Saver& saver : kSavers) {
        for (const auto& c : save_cases::kUnmappedIds) {
            SCOPED_TRACE(std::string(saver.label) + ", " + c.label);
            const save_cases::RowFolder folder(dir.string());
            const std::string name = nameFor(saver, 12);
            const std::string target = file(name);
            if (!notShown.targetMade(c.label, [&](std::string* skip) {
                    return save_cases::makeUnmappedIdsTarget(c, dir.string(), target, skip);
                }))
                continue;
            const int result =
                saveInTheFolder(saver, name, false, [&c] { return save_cases::inUserNamespace(c.map); });
            if (!notShown.prepared(c.label, result, save_cases::kNoUserNamespace)) continue;
            EXPECT_EQ(result, 0);
            save_cases::expectUnmappedIdsRow(c, target);
            for (const auto& n : file_faults::namesIn(dir)) EXPECT_NE(n.front(), '.') << n;
        }
    }
    if (!notShown.empty()) GTEST_SKIP() << notShown.text();
}

// Save-table rows: a new name saved where the umask cannot be read (no
// /proc) gets what a plain create would give, as the umask says, where it
// used to get 0644 whatever the umask.
TEST_F(SaveRuleTest, TableUnknownUmask) {
    pack();
    save_cases::RowsNotShown notShown;
    for (const Saver& saver : kSavers) {
        for (const auto& c : save_cases::kUnknownUmask) {
            char label[32];
            std::snprintf(label, sizeof label, "umask 0%03o", unsigned(c.umask));
            SCOPED_TRACE(std::string(saver.label) + ", " + label);
            const save_cases::RowFolder folder(dir.string());
            const std::string name = nameFor(saver, 12);
            const int result = file_faults::inChild([&] {
                if (!save_cases::hideProc()) return kCannotPrepare;
                umask(c.umask);
                saver.save(dir.string(), name);
                return 0;
            });
            if (!notShown.prepared(label, result, save_cases::kProcNotHidden)) continue;
            EXPECT_EQ(result, 0);
            struct stat st {};
            ASSERT_EQ(lstat(file(name).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.created);
        }
    }
    if (!notShown.empty()) GTEST_SKIP() << notShown.text();
}

// Save-table rows: a new name in a folder with a default ACL gets exactly
// what a plain create there gets, the kernel's own create beside it being
// the reference: the default ACL's entries, limited by a create's 0666, and
// the umask ignored, with /proc and without. It used to get 0666 less the
// umask and no ACL: 0666, world-writable, under umask 000.
TEST_F(SaveRuleTest, TableNewNamesInAFolderWithADefaultAcl) {
    pack();
    save_cases::RowsNotShown notShown;
    for (const Saver& saver : kSavers) {
        for (const auto& c : save_cases::kNewNames) {
            SCOPED_TRACE(std::string(saver.label) + ", " + c.label);
            const save_cases::RowFolder folder(dir.string());
            std::string skip;
            if (!save_cases::giveDefaultAcl(dir.string(), &skip)) {
                notShown.add(c.label, skip);
                continue;
            }
            const std::string name = nameFor(saver, 12);
            const int result = file_faults::inChild([&] {
                if (c.procHidden && !save_cases::hideProc()) return kCannotPrepare;
                umask(c.umask);
                saver.save(dir.string(), name);
                return 0;
            });
            if (!notShown.prepared(c.label, result, save_cases::kProcNotHidden)) continue;
            EXPECT_EQ(result, 0);
            ASSERT_TRUE(save_cases::plainCreate(file("plain"), c.umask));
            save_cases::expectLikePlainCreate(file(name), file("plain"));
        }
    }
    if (!notShown.empty()) GTEST_SKIP() << notShown.text();
}

// Save-table rows: a target that cannot be replaced (a sticky folder's file
// of another owner, saved by a user who owns neither; an append-only and an
// immutable file; a file mounted over the name) is refused before any work:
// no file is created beside it, and it keeps its bytes. So too where statx
// is refused (EPERM, ENOSYS), where the checks used to see nothing and let
// the save begin. The Windows build, which has no such attributes to look
// at first, is refused by ReplaceFileW and removes its temporary.
TEST_F(SaveRuleTest, TableUnreplaceable) {
    if (geteuid() != 0) GTEST_SKIP() << "setting attribute flags and becoming another user need root";
    pack();
    save_cases::RowsNotShown notShown;
    for (const Saver& saver : kSavers) {
        for (const auto& c : save_cases::kUnreplaceable) {
            for (const save_cases::Refused refused : save_cases::kUnreplaceableRefusals) {
                const std::string label = save_cases::labelOf(c, refused);
                SCOPED_TRACE(std::string(saver.label) + ", " + label);
                const save_cases::RowFolder folder(dir.string());
                const std::string name = nameFor(saver, 12);
                const std::string target = file(name);
                save_cases::AttributeFlags flags;  // cleared before the folder is removed
                if (!notShown.targetMade(label, [&](std::string* skip) {
                        return save_cases::makeUnreplaceableTarget(c, dir.string(), target, flags, skip);
                    }))
                    continue;
                save_cases::CreatedNames created(dir.string());
                ASSERT_TRUE(created.watching());
                const int result = saveInTheFolder(saver, name, save_cases::savedByMember(c), [&] {
                    return save_cases::prepareUnreplaceableInChild(c, target) && save_cases::refuseInChild(refused);
                });
                if (!notShown.prepared(label, result, save_cases::whyNotPrepared(c, refused))) continue;
                EXPECT_EQ(result, 0);
                EXPECT_EQ(save_cases::contentOf(target), save_cases::kEarlier);
                const std::set<std::string> names = created.take();
                if (!loadedTheDll()) {
                    for (const auto& n : names) EXPECT_NE(n.rfind("." + name + ".", 0), 0u) << "created " << n;
                }
                for (const auto& n : file_faults::namesIn(dir)) EXPECT_NE(n.front(), '.') << n;
            }
        }
    }
    if (!notShown.empty()) GTEST_SKIP() << notShown.text();
}

// Save-table rows: a file-size limit (a full disk) with nothing written,
// and with half the file written: the earlier file as it was, nothing else.
TEST_F(SaveRuleTest, TableSizeLimits) {
    for (const Saver& saver : kSavers) {
        const save_cases::RowFolder folder(dir.string());
        const std::string name = nameFor(saver, 12);
        const std::string target = file(name);
        saver.save(dir.string(), name);
        const long whole = long(fs::file_size(target));
        for (long limit : save_cases::kSizeLimits) {
            if (limit < 0) limit = whole / 2;
            SCOPED_TRACE(std::string(saver.label) + ", limit " + std::to_string(limit));
            const auto names = file_faults::namesIn(dir);
            write(target, kEarlier);
            EXPECT_EQ(file_faults::inChild(
                          [&] {
                              saver.save(dir.string(), name);
                              return 0;
                          },
                          limit),
                      0);
            EXPECT_EQ(read(target), kEarlier);
            EXPECT_EQ(file_faults::namesIn(dir), names);
        }
    }
}

// Save-table rows: a temporary is its owner's alone until complete. A save
// killed mid-write (a file-size limit of one byte, SIGXFSZ left to end the
// child) leaves its temporary as it was at that moment: mode 0600 whatever
// the umask gives new files and whatever the target's mode, where it used
// to be 0666 less the umask, or the target's mode from the start. The
// Windows build's temporary too, under the PE loader, whose CreateFileW
// makes a new file so.
TEST_F(SaveRuleTest, TableTemporariesArePrivateUntilComplete) {
    pack();
    for (const Saver& saver : kSavers) {
        for (const bool targetExists : {false, true}) {
            SCOPED_TRACE(std::string(saver.label) + (targetExists ? ", over a 0644 file" : ", a new name"));
            const save_cases::RowFolder folder(dir.string());
            const std::string name = nameFor(saver, 12);
            if (targetExists) {
                write(file(name), kEarlier);
                ASSERT_EQ(chmod(file(name).c_str(), 0644), 0);
            }
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                umask(022);
                const rlimit none{0, 0}, oneByte{1, 1};
                setrlimit(RLIMIT_CORE, &none);
                signal(SIGXFSZ, SIG_DFL);
                setrlimit(RLIMIT_FSIZE, &oneByte);
                saver.save(dir.string(), name);
                _exit(0);
            }
            int status = 0;
            ASSERT_TRUE(child_wait::endsWithin(child, status));
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
            int temporaries = 0;
            for (const auto& n : file_faults::namesIn(dir)) {
                if (n.front() != '.') continue;
                ++temporaries;
                struct stat st {};
                ASSERT_EQ(lstat(file(n).c_str(), &st), 0);
                EXPECT_EQ(st.st_mode & 07777, 0600u) << n;
            }
            EXPECT_GE(temporaries, 1);
        }
    }
}

// Save-table rows: the last-moment change. The libraries' Linux build puts
// a save in place through save_steps' exchange; with something planted at
// the target after its check, the step puts it back and refuses.
TEST_F(SaveRuleTest, TableLastMomentChangeIsRefused) {
    if (loadedTheDll()) GTEST_SKIP() << "the POSIX step, which the Windows build does not use";
    for (const auto& c : save_cases::kPlanted) {
        const save_cases::RowFolder folder(dir.string());
        save_cases::lastMomentRow(c, dir.string());
    }
}

// The Windows build's lost target: ReplaceFileW removed the old file and
// could not move the new one in (ERROR_UNABLE_TO_MOVE_REPLACEMENT, made by
// the PE loader's QSM_WIN32_REPLACE_FAULT). The save moves it in itself;
// where that fails too, the temporary stays, the only copy of the new
// content, and is not removed as a failed save's would be.
TEST_F(SaveRuleTest, WindowsBuildKeepsTheOnlyCopyWhenTheTargetIsLost) {
    if (!loadedTheDll()) GTEST_SKIP() << "ReplaceFileW's failure is the Windows build's path";
    const Saver& saver = kSavers[0];  // FrameSaver: one file
    const std::string name = nameFor(saver, 12);
    const std::string target = file(name);
    for (const char* fault : {"lost", "lost-stuck"}) {
        SCOPED_TRACE(fault);
        write(target, kEarlier);
        setenv("QSM_WIN32_REPLACE_FAULT", fault, 1);
        saver.save(dir.string(), name);
        unsetenv("QSM_WIN32_REPLACE_FAULT");
        const auto names = file_faults::namesIn(dir);
        if (std::string(fault) == "lost") {
            EXPECT_TRUE(saved(target));
            EXPECT_EQ(names, std::set<std::string>{name});
            continue;
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
        ASSERT_EQ(names.size(), 1u);
        const std::string kept = *names.begin();
        EXPECT_EQ(kept.front(), '.');
        EXPECT_TRUE(saved(file(kept)));
        fs::remove(file(kept));
    }
}

// Where the old file's owner and group cannot be given (a child in a user
// namespace that maps only uid and gid 0, where the old file's 4242:4343
// have no mapping), a save is made and gives no one access the old file did
// not: the saved file's group and other bits are among the old file's, with
// no set-id bit; no temporary is left. The Windows build used to put its
// temporary in place with its own access (0644 under this umask) where
// ReplaceFileW could not merge the old file's.
TEST_F(SaveRuleTest, AccessThatCannotBeGivenIsNeverWidened) {
    if (geteuid() != 0) GTEST_SKIP() << "giving the old file an owner needs root";
    pack();
    // Others may write it: root in the namespace has no capability over a
    // file of unmapped ids, and saves it as one of the others.
    constexpr mode_t kOld = 0602;
    const auto onlyRootMapped = [] {
        const auto put = [](const char* path, const char* text) {
            const int fd = open(path, O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0 && ::write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text));
            if (fd >= 0) close(fd);
            return written;
        };
        return unshare(CLONE_NEWUSER) == 0 && put("/proc/self/uid_map", "0 0 1") &&
               put("/proc/self/setgroups", "deny") && put("/proc/self/gid_map", "0 0 1");
    };
    for (const Saver& saver : kSavers) {
        SCOPED_TRACE(std::string(saver.label) + (loadedTheDll() ? ", the Windows build" : ""));
        const save_cases::RowFolder folder(dir.string());
        const std::string name = nameFor(saver, 12);
        const std::string target = file(name);
        write(target, kEarlier);
        ASSERT_EQ(chown(target.c_str(), save_cases::kOwner, save_cases::kGroup), 0);
        ASSERT_EQ(chmod(target.c_str(), kOld), 0);
        const int result = file_faults::inChild([&] {
            if (!onlyRootMapped()) return kCannotPrepare;
            umask(022);
            saver.save(dir.string(), name);
            return 0;
        });
        if (result == kCannotPrepare)
            GTEST_SKIP() << "this process may not make a user namespace of its own (one with threads, as "
                            "under qemu-i386, may not)";
        EXPECT_EQ(result, 0);
        struct stat st {};
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        ASSERT_TRUE(S_ISREG(st.st_mode));
        EXPECT_TRUE(saved(target));
        EXPECT_EQ(st.st_mode & 07000, 0u) << std::oct << st.st_mode;
        EXPECT_EQ(st.st_mode & 077 & ~kOld, 0u) << std::oct << st.st_mode;
        for (const auto& n : file_faults::namesIn(dir)) EXPECT_NE(n.front(), '.') << n;
    }
}

}  // namespace
}  // namespace display_files

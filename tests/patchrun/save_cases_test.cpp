// The save table (tests/common/save_cases.h) for the patch runner: each row
// saves a WAV output and a view's PNG through `qsm-host patchrun` run as a
// child process, in the test's own folder: target kinds, modes, owner and
// group as root and as a member of the group, a size limit whose failing
// write is named with its cause, the temporary's privacy in the middle of a
// render, the last-moment change, a writable file in a folder where the
// run may not create one, access kept and widened for no one, an ACL the
// file system failed to set, ids a user namespace does not map, a new
// name's mode where the umask cannot be read, and targets that cannot be
// replaced (also with statx refused).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/core/built_libraries.h"
#include "host/core/sanitizer_build.h"
#include "tests/common/child_wait.h"
#include "tests/common/folder_contents.h"
#include "tests/common/save_cases.h"
#include "tests/common/temp_folder.h"
#include "tests/patchrun/patchrun_child.h"

namespace {

namespace fs = std::filesystem;

// The files a run saves: a WAV output and a view's PNG, each alone in a
// patch of a pass-through module on noise.
struct SavedKind {
    const char* label;
    const char* name;
    const char* magic;  // the file's first bytes
    bool wav;
};
const SavedKind kSavedKinds[] = {{"WAV", "take.wav", "RIFF", true}, {"PNG", "view.png", "\x89PNG", false}};

// A WAV output of a pass-through module on noise, or a view of the
// analyser behind a module that has no audio output (so the run writes no
// other file).
std::string patchSaving(const SavedKind& kind, const std::string& name, int64_t samples = 4800) {
    const std::string length = R"({"sampleRate": 48000, "samples": )" + std::to_string(samples);
    if (kind.wav)
        return length + R"(, "modules": [{"name": "pass", "library": "Plim-wavemodifier"}],
          "inputs": [{"to": "pass.Input", "signal": {"type": "noise"}}],
          "outputs": [{"from": "pass.Output", "wav": ")" +
               name + "\"}]}";
    return length + R"(, "modules": [{"name": "fft", "module": "Audio2FFT"}],
      "inputs": [{"to": "fft.Audio In", "signal": {"type": "noise"}}],
      "views": [{"gui": "SpAnalyzer", "width": 240, "height": 160, "png": ")" +
           name + "\"}]}";
}


// In a child that has hidden /proc: the sanitizer's runtime (native-asan)
// reads its options from /proc/self/environ, before the C library runs, so
// they are written there, on the empty file system, which holds nothing
// else: no status, so the umask stays unknown. False when that fails.
bool leaveSanitizerOptions() {
    if (!QSM_ADDRESS_SANITIZER) return true;
    std::string entries;
    for (const char* name : {"ASAN_OPTIONS", "LD_PRELOAD"})
        if (const char* value = getenv(name)) entries += std::string(name) + "=" + value + '\0';
    if (mkdir("/proc/self", 0755) != 0) return false;
    const int fd = open("/proc/self/environ", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    const bool written = fd >= 0 && write(fd, entries.data(), entries.size()) == ssize_t(entries.size());
    if (fd >= 0) close(fd);
    return written;
}

// Whether a child of this process may hide /proc (save_cases::hideProc).
bool mayHideProc() {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) _exit(save_cases::hideProc() ? 0 : 1);
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The mode of a file, or 0 when there is none.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

using folder_contents::hiddenNamesIn;
using save_cases::kCannotPrepare;

class PatchRunSaves : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string writePatch(const std::string& at, const std::string& json) const {
        std::ofstream(at) << json;
        chmod(at.c_str(), 0644);
        return at;
    }

    using Ended = patchrun_child::Ended;
    // qsm-host patchrun `patch` --out `outDir` --quiet as a child
    // (patchrun_child::runPatchrun), its output into a pipe, read once it
    // ends (--quiet keeps it short; a size limit of 0 would stop writes to a
    // file), in `cwd` when given. `inChild` runs in the child before the
    // program starts, `whileRunning` here meanwhile.
    Ended spawn(const std::string& patch, const std::string& outDir, const std::function<void()>& inChild = {},
                const std::function<void(pid_t)>& whileRunning = {}, const std::string& cwd = "") const {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
        patchrun_child::Child child;
        child.patch = patch;
        child.outDir = outDir;
        child.cwd = cwd;
        child.out = child.err = pipeEnds[1];
        child.inChild = inChild;
        child.whileRunning = whileRunning;
        Ended ended = patchrun_child::runPatchrun(child);
        close(pipeEnds[1]);
        char chunk[4096];
        for (ssize_t n; (n = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) ended.err.append(chunk, size_t(n));
        close(pipeEnds[0]);
        return ended;
    }

    // Writes `folder`/p.json, a patch saving `kind` in the folder it runs
    // in (spawnInFolder); the path it saves.
    std::string patchInFolder(const std::string& folder, const SavedKind& kind) const {
        writePatch(folder + "/p.json", patchSaving(kind, kind.name));
        return folder + "/" + kind.name;
    }

    // The run of `folder`/p.json into `folder` itself, working there, so that
    // no folder above it need be open to a member; with `faults` injected
    // (save_faults.cpp), then `prepare`, then as kMember (with kGroup
    // besides) where `asMember`. Where `prepare` says it cannot make the row
    // here (no seccomp, no namespace of its own), the child ends with
    // kCannotPrepare.
    Ended spawnInFolder(const std::string& folder, bool asMember, const std::string& faults = "",
                        const std::function<bool()>& prepare = {}) const {
        return spawn(
            "p.json", ".",
            [asMember, faults, prepare] {
                if (!faults.empty()) patchrun_child::injectFaults(faults);
                if (prepare && !prepare()) _exit(kCannotPrepare);
                if (asMember && !save_cases::becomeGroupMember()) _exit(126);
            },
            {}, folder);
    }

    const temp_folder::TempFolder folder_{"patchrun_saves"};
    const std::string& dir_ = folder_.path();
};

// Save-table rows: what is at the target's name. A refused target is named,
// left as it was (the same node; a link's file untouched), and the run
// leaves no temporary.
TEST_F(PatchRunSaves, TableTargetKinds) {
    const std::string out = path("out");
    for (const SavedKind& kind : kSavedKinds) {
        for (const auto& c : save_cases::kKinds) {
            SCOPED_TRACE(std::string(kind.label) + ", " + c.label);
            const save_cases::RowFolder folder(out);
            const std::string target = out + "/" + kind.name, elsewhere = path("elsewhere");
            std::ofstream(elsewhere) << save_cases::kEarlier;
            ASSERT_TRUE(save_cases::makeTarget(c.target, target, elsewhere));
            struct stat before {};
            lstat(target.c_str(), &before);
            const Ended ended = spawn(writePatch(path("p.json"), patchSaving(kind, kind.name)), out);
            EXPECT_FALSE(ended.hung);
            EXPECT_TRUE(hiddenNamesIn(out).empty());
            if (c.saved) {
                EXPECT_EQ(ended.exitCode, 0) << ended.err;
                EXPECT_EQ(save_cases::contentOf(target).substr(0, 4), kind.magic);
            } else {
                EXPECT_EQ(ended.exitCode, 1) << ended.err;
                EXPECT_NE(ended.err.find(target + "\" exists and is not a regular file"), std::string::npos)
                    << ended.err;
                struct stat after {};
                ASSERT_EQ(lstat(target.c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_EQ(save_cases::contentOf(elsewhere), save_cases::kEarlier);
            }
        }
    }
}

// Save-table rows: modes, owner and group, saved by root and by a member of
// the target's group (uid 65534, running in the output folder, which is its
// group's): the member keeps the group and the mode, set-group-id bit
// included, and may not replace a file its group may not write.
TEST_F(PatchRunSaves, TableModesOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files an owner and becoming another user need root";
    const std::string out = path("out");
    for (const SavedKind& kind : kSavedKinds) {
        for (const auto& c : save_cases::kAccess) {
            SCOPED_TRACE(std::string(kind.label) + ", " + save_cases::labelOf(c));
            const save_cases::RowFolder folder(out);
            ASSERT_TRUE(save_cases::shareWithTheGroup(out));
            const std::string target = patchInFolder(out, kind);
            ASSERT_TRUE(save_cases::makeTarget(save_cases::Target::Regular, target, ""));
            ASSERT_EQ(chown(target.c_str(), save_cases::kOwner, save_cases::kGroup), 0);
            ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
            const Ended ended = spawnInFolder(out, c.who == save_cases::Saver::GroupMember);
            EXPECT_EQ(ended.exitCode, c.saved ? 0 : 1) << ended.err;
            save_cases::expectAccessRow(c, target);
            EXPECT_TRUE(hiddenNamesIn(out).empty());
        }
    }
}

// Save-table rows: a file-size limit (a full disk) with nothing written and
// with half the file written. The failing write is named with its cause;
// the earlier file stays, and nothing else.
TEST_F(PatchRunSaves, TableSizeLimitsNameTheCause) {
    const std::string out = path("out");
    for (const SavedKind& kind : kSavedKinds) {
        const save_cases::RowFolder folder(out);
        const std::string target = out + "/" + kind.name;
        const std::string patch = writePatch(path("p.json"), patchSaving(kind, kind.name));
        ASSERT_EQ(spawn(patch, out).exitCode, 0);
        const long whole = long(fs::file_size(target));
        for (long limit : save_cases::kSizeLimits) {
            if (limit < 0) limit = whole / 2;
            SCOPED_TRACE(std::string(kind.label) + ", limit " + std::to_string(limit));
            std::ofstream(target) << save_cases::kEarlier;
            const Ended ended = spawn(patch, out, [limit] {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit size{rlim_t(limit), rlim_t(limit)};
                setrlimit(RLIMIT_FSIZE, &size);
            });
            EXPECT_EQ(ended.exitCode, 1) << ended.err;
            // The WAV writer names the file with a message of its own.
            const std::string cause = kind.wav ? "" : std::string(": ") + std::strerror(EFBIG);
            EXPECT_NE(ended.err.find(target + "\" failed" + cause), std::string::npos) << ended.err;
            EXPECT_EQ(save_cases::contentOf(target), save_cases::kEarlier);
            EXPECT_TRUE(hiddenNamesIn(out).empty());
        }
    }
}

// Save-table rows: the temporaries are the run's user's alone until
// complete. A run stopped in the middle of a long render (its WAV's
// temporary past 64 KiB) has only 0600 temporaries, for a new name and over
// a 0644 file, whatever the umask gives new files.
TEST_F(PatchRunSaves, TableTemporariesArePrivateUntilComplete) {
    const std::string patch =
        writePatch(path("long.json"), patchSaving(kSavedKinds[0], kSavedKinds[0].name, 48000LL * 3600));
    const std::string out = path("out");
    for (const bool targetExists : {false, true}) {
        SCOPED_TRACE(targetExists ? "over a 0644 file" : "a new name");
        const save_cases::RowFolder folder(out);
        const std::string target = out + "/take.wav";
        if (targetExists) {
            std::ofstream(target) << save_cases::kEarlier;
            ASSERT_EQ(chmod(target.c_str(), 0644), 0);
        }
        std::set<mode_t> modes;
        bool rendering = false;
        const Ended ended = spawn(
            patch, out, [] { umask(022); },
            [&](pid_t child) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                while (!rendering && std::chrono::steady_clock::now() < deadline) {
                    for (const auto& n : hiddenNamesIn(out)) {
                        struct stat st {};
                        if (lstat((out + "/" + n).c_str(), &st) == 0 && st.st_size >= 65536) rendering = true;
                    }
                    if (!rendering) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                kill(child, SIGSTOP);
                for (const auto& n : hiddenNamesIn(out)) {
                    struct stat st {};
                    if (lstat((out + "/" + n).c_str(), &st) == 0) modes.insert(st.st_mode & 07777);
                }
                kill(child, SIGTERM);
                kill(child, SIGCONT);
            });
        EXPECT_TRUE(rendering);
        EXPECT_EQ(ended.signal, SIGTERM) << ended.err;
        EXPECT_EQ(modes, std::set<mode_t>{0600});
        EXPECT_TRUE(hiddenNamesIn(out).empty());
        if (targetExists) {
            EXPECT_EQ(save_cases::contentOf(target), save_cases::kEarlier);
        }
    }
}

// Save-table rows: the last-moment change. The runner puts a file in place
// through save_steps' exchange; with something planted at the target after
// its check, the step puts it back and refuses.
TEST_F(PatchRunSaves, TableLastMomentChangeIsRefused) {
    const std::string planted = path("planted");
    for (const auto& c : save_cases::kPlanted) {
        const save_cases::RowFolder folder(planted);
        save_cases::lastMomentRow(c, planted);
    }
}

// A file the run may write, in a folder where it may not create one (the
// member of the group, in a folder its group may only read): refused before
// the render, the message naming the folder, the file as it was.
TEST_F(PatchRunSaves, AWritableFileInAFolderThatRefusesNewFilesNamesTheFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const std::string shared = path("shared");
    fs::create_directories(shared);
    ASSERT_EQ(chown(shared.c_str(), 0, save_cases::kGroup), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0750), 0);
    for (const SavedKind& kind : kSavedKinds) {
        SCOPED_TRACE(kind.label);
        writePatch(path("p.json"), patchSaving(kind, kind.name));
        const std::string target = shared + "/" + kind.name;
        ASSERT_TRUE(save_cases::makeTarget(save_cases::Target::Regular, target, ""));
        ASSERT_EQ(chown(target.c_str(), save_cases::kOwner, save_cases::kGroup), 0);
        ASSERT_EQ(chmod(target.c_str(), 0660), 0);
        const Ended ended = spawn(
            "p.json", "shared",
            [] {
                if (!save_cases::becomeGroupMember()) _exit(126);
            },
            {}, dir_);
        EXPECT_EQ(ended.exitCode, 1) << ended.err;
        EXPECT_NE(ended.err.find("\"shared/" + std::string(kind.name) + "\""), std::string::npos) << ended.err;
        EXPECT_NE(ended.err.find("the folder \"shared\""), std::string::npos) << ended.err;
        EXPECT_EQ(save_cases::contentOf(target), save_cases::kEarlier);
        EXPECT_TRUE(hiddenNamesIn(shared).empty());
    }
}

// Save-table rows: access the old file gave is kept and widened for no one,
// for both files a run saves, asked of the kernel: an access ACL is copied
// whole; where the group, the owner or the ACL cannot be carried over, or
// whether there is an ACL cannot be read, the people they covered gain
// nothing. The run leaves no hidden file.
TEST_F(PatchRunSaves, TableKeptAccess) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files an owner and becoming another user need root";
    const std::string out = path("out");
    save_cases::RowsNotShown notShown;
    for (const SavedKind& kind : kSavedKinds) {
        for (const auto& c : save_cases::kKeptAccess) {
            // An ACL is read without opening the file (getxattrat), or where
            // the kernel has no such call, through the file opened for reading.
            const bool acl = !c.old.acl.empty() && c.refused == save_cases::Refused::Nothing;
            for (const std::string faults : {"", "no-getxattrat"}) {
                if (!faults.empty() && !acl) continue;
                SCOPED_TRACE(std::string(kind.label) + ", " + c.label + (faults.empty() ? "" : ", " + faults));
                if (save_cases::statCallsRefused(c.refused)) {
                    notShown.add(c.label, save_cases::kStatCallsFail);
                    continue;
                }
                const save_cases::RowFolder folder(out);
                ASSERT_TRUE(save_cases::shareWithTheGroup(out));
                const std::string target = patchInFolder(out, kind);
                if (!notShown.targetMade(c.label, [&](std::string* skip) {
                        return save_cases::makeKeptAccessTarget(c, target, skip);
                    }))
                    continue;
                const Ended ended = spawnInFolder(out, save_cases::savedByMember(c), faults,
                                                  [&c] { return save_cases::refuseInChild(c.refused); });
                if (!notShown.prepared(c.label, ended.exitCode, save_cases::kNoSeccomp)) continue;
                EXPECT_EQ(ended.exitCode, 0) << ended.err;
                save_cases::expectKeptAccessRow(c, target);
                EXPECT_EQ(save_cases::contentOf(target).substr(0, 4), kind.magic);
                EXPECT_TRUE(hiddenNamesIn(out).empty());
            }
        }
    }
    if (!notShown.empty()) GTEST_SKIP() << notShown.text();
}

// Save-table rows: an access ACL the file system failed to set (EIO, where
// it could hold one): the run fails saying the access could not be given,
// and the old file stays byte for byte with its owner, group, mode and
// ACL; no hidden file is left. It used to be saved with the ACL flattened.
TEST_F(PatchRunSaves, TableAclNotTaken) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files an owner needs root";
    const std::string out = path("out");
    save_cases::RowsNotShown notShown;
    for (const SavedKind& kind : kSavedKinds) {
        for (const auto& c : save_cases::kAclNotTaken) {
            SCOPED_TRACE(std::string(kind.label) + ", " + c.label);
            const save_cases::RowFolder folder(out);
            const std::string target = patchInFolder(out, kind);
            if (!notShown.targetMade(c.label, [&](std::string* skip) {
                    return save_cases::makeAclNotTakenTarget(target, skip);
                }))
                continue;
            const Ended ended = spawnInFolder(out, false, "", [&c] { return save_cases::refuseInChild(c.refused); });
            if (!notShown.prepared(c.label, ended.exitCode, save_cases::kNoSeccomp)) continue;
            EXPECT_EQ(ended.exitCode, 1) << ended.err;
            const std::string message = "cannot give \"./" + std::string(kind.name) +
                                        "\" its owner, group and permissions: " + std::strerror(EIO);
            EXPECT_NE(ended.err.find(message), std::string::npos) << ended.err;
            save_cases::expectAclNotTakenRow(target);
            EXPECT_TRUE(hiddenNamesIn(out).empty());
        }
    }
    if (!notShown.empty()) GTEST_SKIP() << notShown.text();
}

// Save-table rows: the run as root of a user namespace that does not map
// every id (its parent writes the maps; the output folder its working
// folder, so that no folder above need be open to it): an owner, a group
// or a named ACL entry it sees only as the overflow id is never given, nor
// taken as the new file's own, and nobody gains, host nobody and the
// namespace's own 65534 included. They used to be given back as 65534.
TEST_F(PatchRunSaves, TableUnmappedIds) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files an owner and writing a namespace's maps need root";
    const std::string out = path("out");
    save_cases::RowsNotShown notShown;
    for (const SavedKind& kind : kSavedKinds) {
        for (const auto& c : save_cases::kUnmappedIds) {
            SCOPED_TRACE(std::string(kind.label) + ", " + c.label);
            const save_cases::RowFolder folder(out);
            const std::string target = patchInFolder(out, kind);
            if (!notShown.targetMade(c.label, [&](std::string* skip) {
                    return save_cases::makeUnmappedIdsTarget(c, out, target, skip);
                }))
                continue;
            const Ended ended = spawnInFolder(out, false, "", [&c] { return save_cases::inUserNamespace(c.map); });
            if (!notShown.prepared(c.label, ended.exitCode, save_cases::kNoUserNamespace)) continue;
            EXPECT_EQ(ended.exitCode, 0) << ended.err;
            save_cases::expectUnmappedIdsRow(c, target);
            EXPECT_EQ(save_cases::contentOf(target).substr(0, 4), kind.magic);
            EXPECT_TRUE(hiddenNamesIn(out).empty());
        }
    }
    if (!notShown.empty()) GTEST_SKIP() << notShown.text();
}

// Save-table rows: a new name where the umask cannot be read (the child
// hides /proc from itself) gets what a plain create gives under the child's
// umask, never the common 0644. Where not even an unnamed probe file can be
// made, it gets 0600, whatever the umask would allow.
TEST_F(PatchRunSaves, TableUnknownUmask) {
    if (!mayHideProc())
        GTEST_SKIP() << "this process may not hide /proc from a child (a mount namespace of its own needs "
                        "CAP_SYS_ADMIN)";
    struct Row {
        mode_t umask;
        mode_t created;
        bool probeRefused;  // the fault no-unnamed-file
    };
    std::vector<Row> rows;
    for (const auto& c : save_cases::kUnknownUmask) rows.push_back({c.umask, c.created, false});
    rows.push_back({000, 0600, true});
    const std::string out = path("out");
    for (const SavedKind& kind : kSavedKinds) {
        for (const Row& row : rows) {
            char label[96];
            std::snprintf(label, sizeof label, "%s, umask 0%03o%s", kind.label, unsigned(row.umask),
                          row.probeRefused ? ", no unnamed file" : "");
            SCOPED_TRACE(label);
            const save_cases::RowFolder folder(out);
            const std::string patch = writePatch(path("p.json"), patchSaving(kind, kind.name));
            const Ended ended = spawn(patch, out, [row] {
                // LeakSanitizer needs /proc, which the child hides.
                patchrun_child::addSanitizerOption("detect_leaks=0");
                if (row.probeRefused) patchrun_child::injectFaults("no-unnamed-file");
                if (!save_cases::hideProc() || !leaveSanitizerOptions()) _exit(126);
                umask(row.umask);
            });
            EXPECT_EQ(ended.exitCode, 0) << ended.err;
            const std::string target = out + "/" + kind.name;
            EXPECT_EQ(save_cases::contentOf(target).substr(0, 4), kind.magic);
            char expected[8], got[8];
            std::snprintf(expected, sizeof expected, "0%o", unsigned(row.created));
            std::snprintf(got, sizeof got, "0%o", unsigned(modeOf(target)));
            EXPECT_STREQ(got, expected);
            EXPECT_TRUE(hiddenNamesIn(out).empty());
        }
    }
}

// Save-table rows: a new name in a folder with a default ACL gets exactly
// what a plain create there gets (the kernel's own create beside it is the
// reference), with /proc and without, and where the file system makes no
// unnamed file (the fault no-unnamed-file), from the folder's default ACL.
// It used to get 0666 less the umask and no ACL.
TEST_F(PatchRunSaves, TableNewNamesInAFolderWithADefaultAcl) {
    save_cases::RowsNotShown notShown;
    const bool procMayBeHidden = mayHideProc();
    const std::string out = path("out");
    for (const SavedKind& kind : kSavedKinds) {
        for (const auto& c : save_cases::kNewNames) {
            for (const bool probeRefused : {false, true}) {
                const std::string label = std::string(c.label) + (probeRefused ? ", no unnamed file" : "");
                SCOPED_TRACE(std::string(kind.label) + ", " + label);
                if (c.procHidden && !procMayBeHidden) {
                    notShown.add(label, "this process may not hide /proc from a child");
                    continue;
                }
                const save_cases::RowFolder folder(out);
                std::string skip;
                if (!save_cases::giveDefaultAcl(out, &skip)) {
                    notShown.add(label, skip);
                    continue;
                }
                const std::string patch = writePatch(path("p.json"), patchSaving(kind, kind.name));
                const Ended ended = spawn(patch, out, [&c, probeRefused] {
                    if (probeRefused) patchrun_child::injectFaults("no-unnamed-file");
                    if (c.procHidden) {
                        patchrun_child::addSanitizerOption("detect_leaks=0");  // LeakSanitizer needs /proc
                        if (!save_cases::hideProc() || !leaveSanitizerOptions()) _exit(126);
                    }
                    umask(c.umask);
                });
                EXPECT_EQ(ended.exitCode, 0) << ended.err;
                const std::string target = out + "/" + kind.name;
                EXPECT_EQ(save_cases::contentOf(target).substr(0, 4), kind.magic);
                ASSERT_TRUE(save_cases::plainCreate(out + "/plain", c.umask));
                save_cases::expectLikePlainCreate(target, out + "/plain");
                EXPECT_TRUE(hiddenNamesIn(out).empty());
            }
        }
    }
    if (!notShown.empty()) GTEST_SKIP() << notShown.text();
}

// Save-table rows: targets that cannot be replaced (a sticky folder's file
// of another owner, saved by the member; an append-only and an immutable
// file and a file mounted over the name, saved by root) are refused before
// any work: exit 1 with the reason, no name created in the folder while
// the run is on, the target as it was. So too where statx is refused
// (EPERM, ENOSYS), where the checks used to see nothing and let the run
// begin its save. (A 32-bit build under EPERM cannot look at any file:
// refused all the same, for that.)
TEST_F(PatchRunSaves, TableUnreplaceable) {
    if (geteuid() != 0) GTEST_SKIP() << "setting attribute flags and becoming another user need root";
    const std::string out = path("out");
    save_cases::RowsNotShown notShown;
    for (const SavedKind& kind : kSavedKinds) {
        for (const auto& c : save_cases::kUnreplaceable) {
            for (const save_cases::Refused refused : save_cases::kUnreplaceableRefusals) {
                const std::string label = save_cases::labelOf(c, refused);
                SCOPED_TRACE(std::string(kind.label) + ", " + label);
                const save_cases::RowFolder folder(out);
                const std::string target = patchInFolder(out, kind);
                save_cases::AttributeFlags flags;  // cleared before the folder is removed
                if (!notShown.targetMade(label, [&](std::string* skip) {
                        return save_cases::makeUnreplaceableTarget(c, out, target, flags, skip);
                    }))
                    continue;
                struct stat before {};
                ASSERT_EQ(lstat(target.c_str(), &before), 0);
                save_cases::CreatedNames created(out);
                ASSERT_TRUE(created.watching());
                const Ended ended = spawnInFolder(out, save_cases::savedByMember(c), "", [&c, &target, refused] {
                    return save_cases::prepareUnreplaceableInChild(c, target) && save_cases::refuseInChild(refused);
                });
                if (!notShown.prepared(label, ended.exitCode, save_cases::whyNotPrepared(c, refused))) continue;
                if (save_cases::statCallsRefused(refused)) {
                    EXPECT_NE(ended.exitCode, 0) << ended.err;
                } else {
                    EXPECT_EQ(ended.exitCode, 1) << ended.err;
                    const std::string message = "\"./" + std::string(kind.name) + "\" cannot be replaced: " +
                                                c.reason + "; it is left as it is";
                    EXPECT_NE(ended.err.find(message), std::string::npos) << ended.err;
                }
                EXPECT_EQ(created.take(), std::set<std::string>{});
                struct stat after {};
                ASSERT_EQ(lstat(target.c_str(), &after), 0);
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(after.st_mode, before.st_mode);
                EXPECT_TRUE(save_cases::contentOf(target) == save_cases::kEarlier) << "the target was written";
            }
        }
    }
    if (!notShown.empty()) GTEST_SKIP() << notShown.text();
}

}  // namespace

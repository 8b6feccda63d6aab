// What `qsm-host patchrun` says and leaves when a save fails where no
// folder or user can make it fail on demand: faults injected into the child
// run (the save_faults library preloaded, QSM_SAVE_FAULT naming the fault).
// Once every output is in place, an old file that cannot be removed and a
// folder that cannot be synced are errors (exit 1, no "wrote" line) that
// name the hidden file holding the old content, or the folder. Names moved
// by another process during the exchange cost no one's file; a free name
// taken by another save is left to it; an access ACL that cannot be copied
// gives no one access; an ACL another process gives a target as it is
// replaced is kept, the save refused; an old file that cannot be looked at
// after the exchange is named as possibly left. A commit that fails part way
// reports all of it (every output replaced or left, every hidden old file,
// named only while it still is one, every new file that could not be
// removed), and a signal during it waits for that report; access
// that root without CAP_FOWNER can give is given before the first output
// is replaced. And outputs or views named "." or ".." (or holding
// a NUL byte), and other paths and names of the patch holding a NUL byte,
// are refused as the patch is read, before the output folder is made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/core/built_libraries.h"
#include "tests/common/save_cases.h"
#include "tests/common/temp_folder.h"
#include "tests/common/folder_contents.h"
#include "tests/patchrun/patchrun_child.h"

namespace {

namespace fs = std::filesystem;

const std::string kWav = "take.wav", kPng = "view.png";

// A patch saving a pass-through module's output on noise as `wav` and a
// view of the analyser as `png`; either left out where empty.
std::string patchSaving(const std::string& wav, const std::string& png) {
    std::string modules, inputs, saved;
    if (!wav.empty()) {
        modules += R"({"name": "pass", "library": "Plim-wavemodifier"})";
        inputs += R"({"to": "pass.Input", "signal": {"type": "noise"}})";
        saved += R"(, "outputs": [{"from": "pass.Output", "wav": ")" + wav + "\"}]";
    }
    if (!png.empty()) {
        modules += std::string(modules.empty() ? "" : ", ") + R"({"name": "fft", "module": "Audio2FFT"})";
        inputs += std::string(inputs.empty() ? "" : ", ") + R"({"to": "fft.Audio In", "signal": {"type": "noise"}})";
        saved += R"(, "views": [{"gui": "SpAnalyzer", "width": 240, "height": 160, "png": ")" + png + "\"}]";
    }
    return R"({"sampleRate": 48000, "samples": 4800, "modules": [)" + modules + R"(], "inputs": [)" + inputs + "]" +
           saved + "}";
}

using folder_contents::hiddenNamesIn;

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// Makes an earlier file (kEarlier) at each of `paths`, and the folders
// they are in. False where one cannot be made.
bool earlierFilesAt(const std::vector<std::string>& paths) {
    for (const std::string& p : paths) {
        fs::create_directories(fs::path(p).parent_path());
        if (!save_cases::makeTarget(save_cases::Target::Regular, p, "")) return false;
    }
    return true;
}

// The bytes of every regular file in `folder` (links not followed).
std::set<std::string> regularFileBytesIn(const std::string& folder) {
    std::set<std::string> bytes;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file() && !e.is_symlink()) bytes.insert(save_cases::contentOf(e.path().string()));
    return bytes;
}

class PatchRunSaveFailures : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string writePatch(const std::string& at, const std::string& json) const {
        std::ofstream(at) << json;
        chmod(at.c_str(), 0644);
        return at;
    }

    struct Run {
        patchrun_child::Ended ended;
        std::string out, err;  // the child's standard output and error
    };
    // qsm-host patchrun `patch` --out `outDir` --quiet as a child, in `cwd`
    // when given; `fault` (QSM_SAVE_FAULT) injected unless empty, then
    // `inChild`, before the program starts; `whileRunning` here meanwhile.
    Run run(const std::string& patch, const std::string& outDir, const std::string& fault,
            const std::function<void()>& inChild = {}, const std::string& cwd = "",
            const std::function<void(pid_t)>& whileRunning = {}) const {
        Run r;
        int outPipe[2], errPipe[2];
        if (pipe2(outPipe, O_CLOEXEC) != 0) return r;
        if (pipe2(errPipe, O_CLOEXEC) != 0) {
            close(outPipe[0]);
            close(outPipe[1]);
            return r;
        }
        patchrun_child::Child child;
        child.patch = patch;
        child.outDir = outDir;
        child.cwd = cwd;
        child.out = outPipe[1];
        child.err = errPipe[1];
        child.inChild = [&fault, &inChild] {
            if (!fault.empty()) patchrun_child::injectFaults(fault);
            if (inChild) inChild();
        };
        child.whileRunning = whileRunning;
        r.ended = patchrun_child::runPatchrun(child);
        close(outPipe[1]);
        close(errPipe[1]);
        for (const auto& [fd, text] : {std::pair<int, std::string*>{outPipe[0], &r.out}, {errPipe[0], &r.err}}) {
            char chunk[4096];
            for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) text->append(chunk, size_t(n));
            close(fd);
        }
        return r;
    }

    const temp_folder::TempFolder folder_{"patchrun_save_failures"};
    const std::string& dir_ = folder_.path();
};

// The old file, once exchanged out of the target's name, cannot be removed:
// every output is in place (the view on a free name too), and the error
// names the hidden file that still holds the old content, which it does.
// Exit 1, and no "wrote" line: the run did not end as it should.
TEST_F(PatchRunSaveFailures, AnOldFileThatCannotBeRemovedIsNamedAndKept) {
    const std::string out = path("out"), wav = out + "/" + kWav, png = out + "/" + kPng;
    ASSERT_TRUE(earlierFilesAt({wav}));
    const Run r = run(writePatch(path("p.json"), patchSaving(kWav, kPng)), out, "old-file-stays");
    EXPECT_EQ(r.ended.exitCode, 1) << r.err;
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    EXPECT_TRUE(startsWith(r.err, "qsm-host: error: every output is in place, but what \"" + wav + "\" held")) << r.err;
    const std::string said = "what \"" + wav + "\" held could not be removed (" + std::strerror(EIO) +
                             ") and is left as the hidden file \"";
    const size_t at = r.err.find(said);
    ASSERT_NE(at, std::string::npos) << r.err;
    const size_t from = at + said.size(), to = r.err.find('"', from);
    ASSERT_NE(to, std::string::npos) << r.err;
    const std::string hidden = r.err.substr(from, to - from);
    const std::string beside = out + "/.take.wav.";
    EXPECT_TRUE(startsWith(hidden, beside) && hidden.size() == beside.size() + 16 &&
                hidden.find_first_not_of("0123456789abcdef", beside.size()) == beside.size() + 12 &&
                hidden.compare(beside.size() + 12, 4, ".tmp") == 0)
        << hidden;
    EXPECT_TRUE(save_cases::contentOf(hidden) == save_cases::kEarlier) << hidden << " does not hold the old bytes";
    EXPECT_EQ(hiddenNamesIn(out), std::set<std::string>{fs::path(hidden).filename().string()});
    EXPECT_EQ(save_cases::contentOf(wav).substr(0, 4), "RIFF");
    EXPECT_EQ(save_cases::contentOf(png).substr(0, 4), "\x89PNG");
    EXPECT_EQ(r.err.find(png), std::string::npos) << "the view replaced no file: " << r.err;
}

// The folder cannot be synced once the outputs are in place: in an ordinary
// folder (fsync of the folder fails), and in one the saver, a member of its
// group, may write and search but not read (the save syncs the file system
// instead, syncfs, which fails too). Exit 1, each output's folder named,
// the parts joined, every output in place; without the fault the unreadable
// folder saves as any other.
TEST_F(PatchRunSaveFailures, TableAFolderThatCannotBeSynced) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
    struct SyncCase {
        const char* label;
        bool unreadable;  // mode 0333, group kGroup, saved by kMember; free names
        bool fault;
    };
    const SyncCase cases[] = {
        {"an ordinary folder, over earlier files", false, true},
        {"a folder the member may not read", true, true},
        {"a folder the member may not read, without the fault", true, false},
    };
    const std::string out = path("out");
    for (const SyncCase& c : cases) {
        SCOPED_TRACE(c.label);
        const save_cases::RowFolder folder(out);
        writePatch(out + "/p.json", patchSaving(kWav, kPng));
        if (c.unreadable) {
            ASSERT_EQ(chown(out.c_str(), 0, save_cases::kGroup), 0);
            ASSERT_EQ(chmod(out.c_str(), 0333), 0);
        } else {
            ASSERT_TRUE(earlierFilesAt({out + "/" + kWav, out + "/" + kPng}));
        }
        const bool member = c.unreadable;
        const Run r = run(
            "p.json", ".", c.fault ? "folder-sync-fails" : "",
            [member] {
                if (member && !save_cases::becomeGroupMember()) _exit(126);
            },
            out);
        EXPECT_EQ(save_cases::contentOf(out + "/" + kWav).substr(0, 4), "RIFF");
        EXPECT_EQ(save_cases::contentOf(out + "/" + kPng).substr(0, 4), "\x89PNG");
        EXPECT_TRUE(hiddenNamesIn(out).empty()) << folder_contents::listFolder(out);
        if (!c.fault) {
            EXPECT_EQ(r.ended.exitCode, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.ended.exitCode, 1) << r.err;
        EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
        EXPECT_TRUE(startsWith(r.err, "qsm-host: error: every output is in place, but the folder of \"")) << r.err;
        for (const std::string& name : {kWav, kPng})
            EXPECT_NE(r.err.find("the folder of \"./" + name + "\" could not be synced (" + std::strerror(EIO) +
                                 "), so it may not survive a crash"),
                      std::string::npos)
                << r.err;
        EXPECT_NE(r.err.find("crash; the folder of \""), std::string::npos) << r.err;
    }
}

// Another process moves names in the folder while the new file is
// exchanged with the target: the save cannot tell which name holds what,
// so it removes nothing and says so (never that the target is left as it
// was). The earlier bytes are still in a file of the folder.
TEST_F(PatchRunSaveFailures, NamesMovedDuringTheExchangeCostNoFile) {
    const std::string out = path("out"), wav = out + "/" + kWav;
    ASSERT_TRUE(earlierFilesAt({wav}));
    const Run r = run(writePatch(path("p.json"), patchSaving(kWav, "")), out, "names-move-during-exchange");
    EXPECT_EQ(r.ended.exitCode, 1) << r.err;
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("\"" + wav + "\" was not put in place: another process moved names in its folder meanwhile"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; nothing was removed"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("left as it"), std::string::npos) << r.err;
    EXPECT_EQ(regularFileBytesIn(out).count(save_cases::kEarlier), 1u) << folder_contents::listFolder(out);
}

// An access ACL that cannot be copied (the file system's attribute space
// full): the new file has no ACL and gets the ACL's owning-group entry as
// its group bits and its other entry as its other bits, 0600 here, so that
// the group, whose mode bits were the ACL's mask, gains no access.
TEST_F(PatchRunSaveFailures, AnAclThatCannotBeCopiedGivesNoOneAccess) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files an owner and becoming another user need root";
    const std::string out = path("out"), wav = out + "/" + kWav;
    fs::create_directories(out);
    std::string skip;
    if (!save_cases::makeTargetWith({save_cases::kOwner, save_cases::kGroup, 0660, save_cases::kNamedUserAcl}, wav,
                                    &skip)) {
        ASSERT_FALSE(skip.empty()) << "cannot make the target";
        GTEST_SKIP() << skip;
    }
    const Run r = run(writePatch(path("p.json"), patchSaving(kWav, "")), out, "acl-not-copied");
    EXPECT_EQ(r.ended.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(lstat(wav.c_str(), &st), 0);
    EXPECT_EQ(save_cases::contentOf(wav).substr(0, 4), "RIFF");
    EXPECT_EQ(save_cases::accessAclOf(wav), "");
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, save_cases::kOwner);
    EXPECT_EQ(st.st_gid, save_cases::kGroup);
    EXPECT_TRUE(save_cases::mayRead(wav, save_cases::kOwner, save_cases::kGroup, {}));
    for (const uid_t member : {save_cases::kMember, save_cases::kOtherMember})
        EXPECT_FALSE(save_cases::mayRead(wav, member, save_cases::kMemberPrimaryGroup, {save_cases::kGroup}))
            << "uid " << member;
    EXPECT_TRUE(hiddenNamesIn(out).empty());
}

// Whether the old file has an ACL cannot be read (no getxattrat, as before
// Linux 6.13, and a file the saver may write but not read): the save errs
// private, the group's permissions no more than the others'. A member of
// the file's group saves its 0620 file: 0600, where it used to stay 0620.
TEST_F(PatchRunSaveFailures, AnAclThatCannotBeReadLeavesTheGroupNoMoreThanTheOthers) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files an owner and becoming another user need root";
    const std::string out = path("out"), wav = out + "/" + kWav;
    ASSERT_TRUE(earlierFilesAt({wav}));
    ASSERT_TRUE(save_cases::shareWithTheGroup(out));
    ASSERT_EQ(chown(wav.c_str(), save_cases::kOwner, save_cases::kGroup), 0);
    ASSERT_EQ(chmod(wav.c_str(), 0620), 0);
    writePatch(out + "/p.json", patchSaving(kWav, ""));
    const Run r = run(
        "p.json", ".", "no-getxattrat",
        [] {
            if (!save_cases::becomeGroupMember()) _exit(126);
        },
        out);
    EXPECT_EQ(r.ended.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(lstat(wav.c_str(), &st), 0);
    EXPECT_EQ(save_cases::contentOf(wav).substr(0, 4), "RIFF");
    EXPECT_EQ(st.st_uid, save_cases::kMember);
    EXPECT_EQ(st.st_gid, save_cases::kGroup);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(hiddenNamesIn(out).empty());
}

// A name free when the run began is taken by another save between the last
// check and the rename: that save's file is left as it is, named in the
// error, and the run's new file is removed.
TEST_F(PatchRunSaveFailures, AFreeNameTakenMeanwhileIsLeftToTheOtherSave) {
    const std::string out = path("out");
    fs::create_directories(out);
    const std::string wav = out + "/" + kWav;
    const Run r = run(writePatch(path("p.json"), patchSaving(kWav, "")), out, "name-taken");
    EXPECT_EQ(r.ended.exitCode, 1) << r.err;
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("\"" + wav +
                         "\" was free when the run began and another file has taken the name meanwhile; it is left "
                         "as it is"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(save_cases::contentOf(wav) == "another save's file") << "the other save's file was replaced";
    EXPECT_TRUE(hiddenNamesIn(out).empty()) << folder_contents::listFolder(out);
}

// A patch saving a pass-through module's output on noise once for each of
// `names`, as outputs in that order.
std::string patchSavingEach(const std::vector<std::string>& names) {
    std::string outputs;
    for (const std::string& name : names)
        outputs += std::string(outputs.empty() ? "" : ", ") + R"({"from": "pass.Output", "wav": ")" + name + "\"}";
    return R"({"sampleRate": 48000, "samples": 4800, "modules": [{"name": "pass", "library": "Plim-wavemodifier"}],
      "inputs": [{"to": "pass.Input", "signal": {"type": "noise"}}], "outputs": [)" + outputs + "]}";
}

// "\"a\", \"b\"": paths as the runner's messages list them.
std::string quotedList(const std::vector<std::string>& paths) {
    std::string list;
    for (const std::string& p : paths) list += (list.empty() ? "\"" : ", \"") + p + "\"";
    return list;
}

// The hidden file an error line names after `said`, up to its closing quote.
std::string hiddenFileAfter(const std::string& err, const std::string& said) {
    const size_t at = err.find(said);
    if (at == std::string::npos) return "";
    const size_t from = at + said.size(), to = err.find('"', from);
    return to == std::string::npos ? "" : err.substr(from, to - from);
}

// A commit that fails part way reports the whole of it in one line: the
// output that failed, those already replaced, those left as they were, and
// the hidden file that holds what a replaced output held (t.wav's old file
// could not be removed, then u.wav's exchange failed). It used to name the
// last failure alone.
TEST_F(PatchRunSaveFailures, APartialCommitNamesEveryOutputAndEveryHiddenOldFile) {
    const std::string out = path("out"), t = out + "/t.wav", u = out + "/u.wav";
    ASSERT_TRUE(earlierFilesAt({t, u}));
    const Run r = run(writePatch(path("p.json"), patchSavingEach({"t.wav", "u.wav"})), out,
                      "old-file-stays:.t.wav.,exchange-fails:u.wav");
    EXPECT_EQ(r.ended.exitCode, 1) << r.err;
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const std::string eio = std::strerror(EIO);
    EXPECT_TRUE(startsWith(r.err, "qsm-host: error: cannot put \"" + u + "\" in place: " + eio +
                                      "; it is left as it was; outputs already replaced: \"" + t + "\""))
        << r.err;
    const std::string hidden =
        hiddenFileAfter(r.err, "what \"" + t + "\" held could not be removed (" + eio + ") and is left as the hidden file \"");
    ASSERT_FALSE(hidden.empty()) << r.err;
    EXPECT_TRUE(save_cases::contentOf(hidden) == save_cases::kEarlier) << hidden << " does not hold the old bytes";
    EXPECT_EQ(hiddenNamesIn(out), std::set<std::string>{fs::path(hidden).filename().string()});
    EXPECT_EQ(save_cases::contentOf(t).substr(0, 4), "RIFF");
    EXPECT_TRUE(save_cases::contentOf(u) == save_cases::kEarlier) << "u.wav was replaced";
}

// Whether an error line lists exactly `paths` after "; <what>: " (up to
// the next part or the line's end), or, with none, does not say `what`.
bool listsExactly(const std::string& err, const std::string& what, const std::vector<std::string>& paths) {
    if (paths.empty()) return err.find(what) == std::string::npos;
    const std::string said = "; " + what + ": " + quotedList(paths);
    const size_t at = err.find(said), after = at + said.size();
    return at != std::string::npos && after < err.size() && (err[after] == ';' || err[after] == '\n');
}

// Another process (the target's owner) gives an output an access ACL
// denying a user everything just before the run's exchange, its mode left
// 0644, which let that user read it as one of the others: the file is put
// back and the save refused, so the old bytes keep the new ACL and the
// user still may not read them. The one output of a run, and the second of
// three (every file is prepared before the first exchange, so the first is
// already replaced and the third is left). One error line, exit 1. The
// exchange used to check the mode, owner and group alone, and replaced the
// file with one that user could read.
TEST_F(PatchRunSaveFailures, TableAnAclGivenAsAnOutputIsPutInPlaceIsKept) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
    const save_cases::Person& denied = save_cases::kTheNamedUser;
    // What the fault gives a 0644 file: user::rw-, user:<denied>:---,
    // group::r--, mask::r--, other::r--.
    const std::string denying =
        save_cases::aclBytes({{1, 6, 0}, {2, 0, denied.uid}, {4, 4, 0}, {0x10, 4, 0}, {0x20, 4, 0}});
    const std::string probe = path("probe");
    ASSERT_TRUE(save_cases::makeTarget(save_cases::Target::Regular, probe, ""));
    if (lsetxattr(probe.c_str(), "system.posix_acl_access", denying.data(), denying.size(), 0) != 0)
        GTEST_SKIP() << "this file system keeps no access ACL (" << std::strerror(errno) << ")";
    struct AclCase {
        const char* label;
        std::vector<std::string> outputs;
        size_t changed;  // the output given the ACL
    };
    const AclCase cases[] = {
        {"the one output", {"take.wav"}, 0},
        {"the second of three", {"t.wav", "u.wav", "v.wav"}, 1},
    };
    const std::string out = path("out");
    for (const AclCase& c : cases) {
        SCOPED_TRACE(c.label);
        const save_cases::RowFolder folder(out);
        std::vector<std::string> targets;
        for (const std::string& name : c.outputs) {
            targets.push_back(out + "/" + name);
            ASSERT_TRUE(save_cases::makeTarget(save_cases::Target::Regular, targets.back(), ""));
            ASSERT_EQ(chmod(targets.back().c_str(), 0644), 0);
        }
        const std::string& changed = targets[c.changed];
        ASSERT_TRUE(save_cases::mayOpen(changed, denied, O_RDONLY)) << "0644 lets the others read";
        const Run r = run(writePatch(path("p.json"), patchSavingEach(c.outputs)), out,
                          "acl-changed-at-exchange:" + c.outputs[c.changed] + ":" + std::to_string(denied.uid));
        EXPECT_EQ(r.ended.exitCode, 1) << r.err;
        EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(startsWith(r.err, "qsm-host: error: \"" + changed +
                                          "\" was changed by another process as it was put in place; it is left as "
                                          "it is"))
            << r.err;
        const std::vector<std::string> replaced(targets.begin(), targets.begin() + long(c.changed));
        const std::vector<std::string> left(targets.begin() + long(c.changed) + 1, targets.end());
        EXPECT_TRUE(listsExactly(r.err, "outputs already replaced", replaced)) << r.err;
        EXPECT_TRUE(listsExactly(r.err, "outputs left as they were", left)) << r.err;
        for (const std::string& target : replaced)
            EXPECT_EQ(save_cases::contentOf(target).substr(0, 4), "RIFF") << target;
        for (const std::string& target : left)
            EXPECT_TRUE(save_cases::contentOf(target) == save_cases::kEarlier) << target << " was replaced";
        EXPECT_TRUE(save_cases::contentOf(changed) == save_cases::kEarlier) << changed << " was replaced";
        EXPECT_TRUE(save_cases::accessAclOf(changed) == denying) << "the ACL given meanwhile is gone";
        struct stat st {};
        ASSERT_EQ(lstat(changed.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_FALSE(save_cases::mayOpen(changed, denied, O_RDONLY));
        EXPECT_TRUE(hiddenNamesIn(out).empty()) << folder_contents::listFolder(out);
    }
}

// The look at what came out under the temporary's name after the exchange
// fails (EIO): the output is in place, but what it held may be left under
// that hidden name, which the error names, and which still holds the old
// bytes. Exit 1, no "wrote" line. It used to be taken for success, the old
// file left without a word.
TEST_F(PatchRunSaveFailures, AnOldFileThatCannotBeLookedAtAfterTheExchangeIsNamed) {
    const std::string out = path("out"), wav = out + "/" + kWav;
    ASSERT_TRUE(earlierFilesAt({wav}));
    const Run r = run(writePatch(path("p.json"), patchSaving(kWav, "")), out, "hidden-name-unseen");
    EXPECT_EQ(r.ended.exitCode, 1) << r.err;
    EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    const std::string said = "qsm-host: error: every output is in place, but what \"" + wav +
                             "\" held may be left as the hidden file \"";
    EXPECT_TRUE(startsWith(r.err, said)) << r.err;
    const std::string hidden = hiddenFileAfter(r.err, said);
    ASSERT_FALSE(hidden.empty()) << r.err;
    const std::string why = std::string("\": it could not be looked at after the exchange (") + std::strerror(EIO) + ")";
    EXPECT_NE(r.err.find("\"" + hidden + why), std::string::npos) << r.err;
    EXPECT_TRUE(save_cases::contentOf(hidden) == save_cases::kEarlier) << hidden << " does not hold the old bytes";
    EXPECT_EQ(hiddenNamesIn(out), std::set<std::string>{fs::path(hidden).filename().string()});
    EXPECT_EQ(save_cases::contentOf(wav).substr(0, 4), "RIFF");
}

// The path of `name`'s new file (".<name>.<hex>.tmp" in `out`) where an
// error line names it as an unfinished file that could not be removed for
// `why` and is left; "" where it does not.
std::string unfinishedFileLeft(const std::string& err, const std::string& out, const std::string& name,
                               const std::string& why) {
    const std::string head = "; the unfinished file \"";
    const size_t at = err.find(head + out + "/." + name + ".");
    if (at == std::string::npos) return "";
    const size_t from = at + head.size(), to = err.find('"', from);
    const std::string tail = "\" could not be removed (" + why + ") and is left";
    return to != std::string::npos && err.compare(to, tail.size(), tail) == 0 ? err.substr(from, to - from) : "";
}

// A commit that fails leaves no new file unnamed: each one that cannot be
// removed (EBUSY, as where a file is mounted over its name) is named as
// left, beside the failure and the outputs replaced and left. At the
// exchange: t.wav replaced, u.wav's exchange failing, neither u.wav's nor
// v.wav's new file removable. At the preparation: u.wav made a folder
// during the run (the run stopped at its first write of v.wav's new file),
// nothing replaced, neither t.wav's nor v.wav's new file removable. They
// used to go unnamed.
TEST_F(PatchRunSaveFailures, TableAFailedCommitNamesEveryNewFileItLeaves) {
    const std::string out = path("out");
    const std::string t = out + "/t.wav", u = out + "/u.wav", v = out + "/v.wav";
    struct LeftCase {
        const char* label;
        std::string fault;
        bool uBecomesAFolder;  // while the run is stopped (SIGSTOP, by the fault)
        std::string said;      // the error line, from its start
        std::vector<std::string> replaced, leftListed;  // as "outputs already replaced", "left as they were"
        std::vector<std::string> newFilesLeft;          // the outputs whose new file stays
    };
    const LeftCase cases[] = {
        {"at the exchange", "exchange-fails:u.wav,temporary-stays:.u.wav.,temporary-stays:.v.wav.", false,
         "qsm-host: error: cannot put \"" + u + "\" in place: " + std::strerror(EIO) + "; it is left as it was",
         {t}, {v}, {"u.wav", "v.wav"}},
        {"at the preparation",
         "signal:.v.wav.:" + std::to_string(SIGSTOP) + ",temporary-stays:.t.wav.,temporary-stays:.v.wav.", true,
         "qsm-host: error: \"" + u + "\" exists and is not a regular file; it is left as it is; no output was replaced",
         {}, {}, {"t.wav", "v.wav"}},
    };
    for (const LeftCase& c : cases) {
        SCOPED_TRACE(c.label);
        const save_cases::RowFolder folder(out);
        ASSERT_TRUE(earlierFilesAt({t, u, v}));
        bool madeAFolder = false;
        const auto whileRunning = [&](pid_t child) {
            if (!c.uBecomesAFolder) return;
            siginfo_t info{};
            if (waitid(P_PID, id_t(child), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 && info.si_code == CLD_STOPPED)
                madeAFolder = unlink(u.c_str()) == 0 && mkdir(u.c_str(), 0755) == 0;
            kill(child, SIGCONT);
        };
        const std::string patch = writePatch(path("p.json"), patchSavingEach({"t.wav", "u.wav", "v.wav"}));
        const Run r = run(patch, out, c.fault, {}, "", whileRunning);
        ASSERT_EQ(madeAFolder, c.uBecomesAFolder) << "the run did not stop before its commit: " << r.err;
        EXPECT_EQ(r.ended.exitCode, 1) << r.err;
        EXPECT_EQ(r.out.find("wrote"), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(startsWith(r.err, c.said)) << r.err;
        EXPECT_TRUE(listsExactly(r.err, "outputs already replaced", c.replaced)) << r.err;
        EXPECT_TRUE(listsExactly(r.err, "outputs left as they were", c.leftListed)) << r.err;
        std::set<std::string> named;
        for (const std::string& name : c.newFilesLeft) {
            const std::string left = unfinishedFileLeft(r.err, out, name, std::strerror(EBUSY));
            EXPECT_FALSE(left.empty()) << name << "'s new file is not named: " << r.err;
            if (left.empty()) continue;
            named.insert(fs::path(left).filename().string());
            EXPECT_EQ(save_cases::contentOf(left).substr(0, 4), "RIFF") << left;
        }
        size_t mentions = 0;
        for (size_t at = 0; (at = r.err.find("the unfinished file", at)) != std::string::npos; ++at) ++mentions;
        EXPECT_EQ(mentions, c.newFilesLeft.size()) << r.err;
        EXPECT_EQ(hiddenNamesIn(out), named) << folder_contents::listFolder(out);
        for (const std::string& target : {t, u, v}) {
            if (c.uBecomesAFolder && target == u) continue;
            const bool replaced = std::find(c.replaced.begin(), c.replaced.end(), target) != c.replaced.end();
            EXPECT_EQ(save_cases::contentOf(target).substr(0, 4) == "RIFF", replaced) << target;
            EXPECT_EQ(save_cases::contentOf(target) == save_cases::kEarlier, !replaced) << target;
        }
    }
}

// A signal that arrives during the commit (SIGINT, at its first exchange)
// is acted on once the commit's error is reported: the run prints the whole
// report, then ends by the signal. It used to end by the signal with no
// error line, t.wav new and u.wav old.
TEST_F(PatchRunSaveFailures, ASignalDuringAFailedCommitEndsTheRunAfterItsReport) {
    const std::string out = path("out"), t = out + "/t.wav", u = out + "/u.wav";
    ASSERT_TRUE(earlierFilesAt({t, u}));
    const Run r = run(writePatch(path("p.json"), patchSavingEach({"t.wav", "u.wav"})), out,
                      "signal-at-exchange:" + std::to_string(SIGINT) + ",exchange-fails:u.wav");
    EXPECT_EQ(r.ended.signal, SIGINT) << "exit " << r.ended.exitCode << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(startsWith(r.err, "qsm-host: error: cannot put \"" + u + "\" in place: ")) << r.err;
    EXPECT_NE(r.err.find("outputs already replaced: \"" + t + "\""), std::string::npos) << r.err;
    EXPECT_EQ(save_cases::contentOf(t).substr(0, 4), "RIFF");
    EXPECT_TRUE(save_cases::contentOf(u) == save_cases::kEarlier) << "u.wav was replaced";
    EXPECT_TRUE(hiddenNamesIn(out).empty()) << folder_contents::listFolder(out);
}

// Root that may not act for another owner (CAP_FOWNER dropped) saves over
// another user's 0666 file beside a new output: the file's owner, group and
// mode are all given before the first output is replaced, so both outputs
// are saved. It used to fail after replacing the first.
TEST_F(PatchRunSaveFailures, RootWithoutOwnerOverrideSavesAnotherUsersFile) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files an owner needs root";
    const std::string out = path("out"), a = out + "/a.wav", t = out + "/t.wav";
    ASSERT_TRUE(earlierFilesAt({t}));
    ASSERT_EQ(chown(t.c_str(), save_cases::kOwner, save_cases::kGroup), 0);
    ASSERT_EQ(chmod(t.c_str(), 0666), 0);
    const Run r = run(writePatch(path("p.json"), patchSavingEach({"a.wav", "t.wav"})), out, "", [] {
        if (prctl(PR_CAPBSET_DROP, CAP_FOWNER, 0, 0, 0) != 0) _exit(126);
    });
    EXPECT_EQ(r.ended.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(lstat(t.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, save_cases::kOwner);
    EXPECT_EQ(st.st_gid, save_cases::kGroup);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    for (const std::string& saved : {a, t}) EXPECT_EQ(save_cases::contentOf(saved).substr(0, 4), "RIFF") << saved;
    EXPECT_TRUE(hiddenNamesIn(out).empty()) << folder_contents::listFolder(out);
}

// A hidden file is named as holding what an output held only while its
// device and inode show it does. Another process may take the hidden name
// as the old file is removed (a folder made there, the old file moved
// away), or just after the exchange (a folder made there, the new file
// removed): the error then says what is known, never that the old content
// is left under that name. The old bytes are where the other process moved
// them.
TEST_F(PatchRunSaveFailures, AHiddenFileIsNamedAsHoldingTheOldContentOnlyWhileItDoes) {
    struct Case {
        const char* fault;
        const char* said;  // in the error line
    };
    const Case cases[] = {
        {"hidden-name-retaken", ", which another process has changed since: where it is now is not known"},
        {"folder-at-hidden-name", " was not put in place: another process moved names in its folder meanwhile"},
    };
    const std::string out = path("out"), wav = out + "/" + kWav;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const save_cases::RowFolder folder(out);
        ASSERT_TRUE(earlierFilesAt({wav}));
        const Run r = run(writePatch(path("p.json"), patchSaving(kWav, "")), out, c.fault);
        EXPECT_EQ(r.ended.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("is left as the hidden file"), std::string::npos) << r.err;
        EXPECT_TRUE(save_cases::contentOf(out + "/.moved-old") == save_cases::kEarlier);
    }
}

// An output's "wav" or a view's "png" of "." or ".." names a folder, not a
// file in the output folder, an empty one names nothing, and one holding a
// NUL byte names a file the system would cut at the NUL ("t.wav\u0000"
// would write "t.wav"): refused as the patch is read, in one error line
// naming the output or view, and the output folder is not made.
TEST_F(PatchRunSaveFailures, TableOutputsAndViewsNamedLikeFolders) {
    struct NameCase {
        bool view;
        const char* name;  // as the patch's JSON writes it
        const char* problem;
    };
    const char* const kNoFileName = "is a file name inside the output folder";
    const char* const kNul = "holds a NUL byte";
    const NameCase cases[] = {
        {false, ".", kNoFileName}, {false, "..", kNoFileName}, {false, "", kNoFileName},
        {true, ".", kNoFileName},  {true, "..", kNoFileName},  {true, "", kNoFileName},
        {false, "t.wav\\u0000", kNul}, {true, "v\\u0000.png", kNul},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string(c.view ? "view" : "output") + " named \"" + c.name + "\"");
        const std::string out = path("not-yet");
        // A patch saving one file named "?", which the case's name then takes.
        std::string json = c.view ? patchSaving("", "?") : patchSaving("?", "");
        json.replace(json.find("\"?\""), 3, "\"" + std::string(c.name) + "\"");
        const std::string patch = writePatch(path("p.json"), json);
        const Run r = run(patch, out, "");
        EXPECT_EQ(r.ended.exitCode, 1) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        const std::string said = c.view ? "view 1: \"png\" " : "output 1: \"wav\" ";
        EXPECT_NE(r.err.find(said + c.problem), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
        fs::remove_all(out);
    }
}

// The other texts a patch takes as a path or a file's name: an input's
// "wav", a module's or a view's "library", a module's "name" (its outputs'
// default file names). Each holds a NUL byte after a name that is there
// (the input, the library, one file for two modules' outputs), which is
// what the system would open. Refused as the patch is read, in one error
// line naming the input, module or view: nothing is read or written.
TEST_F(PatchRunSaveFailures, TableOtherTextsHoldingANulAreRefused) {
    const std::string made = path("made");
    ASSERT_EQ(run(writePatch(path("make.json"), patchSaving("in.wav", "")), made, "").ended.exitCode, 0);
    const std::string input = made + "/in.wav";
    const std::string classic = standin::builtLibrary("Plim-wavemodifier");
    const std::string pack = standin::builtLibrary("QuorinSpectralModules");
    const std::string nul = "\\u0000";  // as the patch's JSON writes it
    const std::string head = R"({"sampleRate": 48000, "samples": 4800, "modules": [)";
    const std::string passOut = R"(, "outputs": [{"from": "pass.Output", "wav": "take.wav"}]})";
    auto plim = [](const std::string& name) {
        return R"({"name": ")" + name + R"(", "library": "Plim-wavemodifier"})";
    };
    const struct {
        const char* what;
        std::string json;
        const char* said;
    } cases[] = {
        {"an input's wav",
         head + plim("pass") + R"(], "inputs": [{"to": "pass.Input", "wav": ")" + input + nul + R"(.x"}])" + passOut,
         "input 1: \"wav\" holds a NUL byte"},
        {"a module's library", head + R"({"name": "pass", "library": ")" + classic + nul + R"(x"}])" + passOut,
         "module 1: \"library\" holds a NUL byte"},
        {"a view's library",
         head + R"({"module": "Audio2FFT"}], "views": [{"gui": "SpAnalyzer", "library": ")" + pack + nul +
             R"(x", "png": "v.png"}]})",
         "view 1: \"library\" holds a NUL byte"},
        {"module names giving their outputs' names", head + plim("p" + nul + "a") + ", " + plim("p" + nul + "b") + "]}",
         "module 1: \"name\" holds a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = path("not-yet");
        const Run r = run(writePatch(path("p.json"), c.json), out, "");
        EXPECT_EQ(r.ended.exitCode, 1) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(out));
        fs::remove_all(out);
    }
}

}  // namespace

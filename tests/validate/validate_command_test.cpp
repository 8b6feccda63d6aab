// The validator run as a program (qsm-host validate, or qsm-validate where
// qsm-host is not built): a bad option (a module id no library has or an
// empty one, a seed that is not a decimal integer of its range) is refused
// before any check, with exit status 1 and one error line naming it; a
// validation ended by SIGINT, SIGTERM or SIGHUP leaves no scratch folder, ends
// its running check with it and ends by the same signal; a validator killed
// (SIGKILL) leaves its scratch folder but no check running; every result
// line quotes the library's path and the module's id.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/pidfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/core/built_libraries.h"
#include "tests/common/child_wait.h"
#include "tests/common/folder_contents.h"
#include "tests/common/temp_folder.h"

namespace {

using folder_contents::listFolder;
using folder_contents::readBytes;

struct Ended {
    int exitCode = -1;       // -1: ended by a signal, or hung
    int signal = 0;          // the signal that ended it
    bool hung = false;       // still running after a minute, then killed
    bool childLeft = false;  // a process the validator started outlived it
    std::string out, err;
};

// The validator with `args` as a child process in a process group of its
// own, with TMPDIR set to `tmp`, its output in files of `folder`. This
// process adopts what the validator leaves running (a subreaper), so a check
// that outlives it is seen, and ended. The handled signals reach the
// validator with their default action and unblocked.
Ended runValidator(const std::string& folder, const std::string& tmp, const std::vector<std::string>& args,
                   const std::function<void(pid_t)>& whileRunning = {}) {
    const bool host = !standin::builtLibraryPath("qsm-host").empty();
    const std::string program = standin::builtLibrary(host ? "qsm-host" : "qsm-validate");
    std::vector<std::string> argv{program};
    if (host) argv.push_back("validate");
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string outPath = folder + "/out.txt", errPath = folder + "/err.txt";
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(125);
        setenv("TMPDIR", tmp.c_str(), 1);
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        execv(program.c_str(), pointers.data());
        _exit(127);
    }
    setpgid(child, child);  // as the child does, whichever runs first
    if (whileRunning) whileRunning(child);
    Ended ended;
    int status = 0;
    ended.hung = !child_wait::endsWithin(child, status);
    if (!ended.hung && WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
    if (!ended.hung && WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    // Whatever of its group is left is this process's child now.
    ended.childLeft = waitpid(-child, nullptr, WNOHANG) != -1 || errno != ECHILD;
    if (ended.childLeft) {
        kill(-child, SIGKILL);
        while (waitpid(-child, nullptr, 0) > 0) {
        }
    }
    ended.out = readBytes(outPath);
    ended.err = readBytes(errPath);
    return ended;
}

// The lines of `text`.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ValidateCommand : public ::testing::Test {
protected:
    temp_folder::TempFolder folder_{"validate_command"};
    const std::string tmp_ = folder_.path() + "/tmp";
    const std::string probe_ = standin::builtLibrary("ValidatorProbe");

    void SetUp() override { ASSERT_EQ(mkdir(tmp_.c_str(), 0700), 0) << std::strerror(errno); }
};

// A bad option: exit status 1 before any check (nothing on standard output,
// no scratch folder), and one error line naming the option and the value.
void expectRefused(const Ended& ended, const std::string& option, const std::string& value, const std::string& tmp) {
    EXPECT_EQ(ended.exitCode, 1) << "signal " << ended.signal << "\n" << ended.out << ended.err;
    EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
    const size_t named = ended.err.find("error: " + option);
    EXPECT_NE(named, std::string::npos) << ended.err;
    EXPECT_NE(ended.err.find(value, named), std::string::npos) << ended.err;
    EXPECT_EQ(ended.out, "");
    EXPECT_EQ(listFolder(tmp), "");
}

// A module id that no library validated has, in a run of every library this
// build makes or of one named: module ids are case-sensitive, and an empty id
// (a script's unset variable) names none, rather than every module.
TEST_F(ValidateCommand, RefusesAModuleNoLibraryHas) {
    struct Case {
        const char* id;
        bool probe;          // the probe library only; else every library the build makes
        const char* shown;   // what the error line says of the id
    };
    for (const Case c : {Case{"NoSuchModule", false, "NoSuchModule"}, Case{"audio2fft", false, "audio2fft"},
                         Case{"probeclean", true, "probeclean"}, Case{"", false, "empty"}}) {
        SCOPED_TRACE(std::string("module \"") + c.id + "\"");
        std::vector<std::string> args{"--quick", "--module", c.id};
        if (c.probe) args.insert(args.end(), {"--library", probe_});
        expectRefused(runValidator(folder_.path(), tmp_, args), "--module", c.shown, tmp_);
    }
}

// A seed is decimal digits only, up to the largest uint32_t; a seed taken is
// the one the run reports (ProbeAllocates fails its first cell, whose seed is
// the run's).
TEST_F(ValidateCommand, TakesOnlyADecimalSeedOfItsRange) {
    const std::vector<std::string> probeClean{"--library", probe_, "--module", "ProbeClean"};
    for (const char* seed : {"1.5", "0x10", "1e3", "+7", " 7", "", "4294967296", "18446744073709551617"}) {
        SCOPED_TRACE(std::string("bad seed \"") + seed + "\"");
        std::vector<std::string> args{"--quick", "--seed", seed};
        args.insert(args.end(), probeClean.begin(), probeClean.end());
        expectRefused(runValidator(folder_.path(), tmp_, args), "--seed", std::string("\"") + seed + "\"", tmp_);
    }
    for (const char* seed : {"0", "4294967295"}) {
        SCOPED_TRACE(std::string("good seed ") + seed);
        const Ended ended = runValidator(folder_.path(), tmp_,
                                         {"--quick", "--seed", seed, "--library", probe_, "--module", "ProbeAllocates"});
        EXPECT_EQ(ended.exitCode, 1) << "signal " << ended.signal << "\n" << ended.err;
        EXPECT_EQ(ended.err, "");
        EXPECT_NE(ended.out.find(std::string(" input, sane values, seed ") + seed + "]: block"), std::string::npos)
            << ended.out;
        EXPECT_NE(ended.out.find("0 passed, 1 failed"), std::string::npos) << ended.out;
    }
}

// Waits until a check is running: `tmp` holds the validator's scratch folder
// and the validator has a child process. Returns the folder's path, or ""
// when the validator ended first.
std::string awaitCheck(pid_t validator, const std::string& tmp) {
    const std::string children = "/proc/" + std::to_string(validator) + "/task/" + std::to_string(validator) + "/children";
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);  // a hang guard only
    while (std::chrono::steady_clock::now() < limit) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(validator), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
            return "";
        if (!readBytes(children).empty())
            for (const auto& entry : std::filesystem::directory_iterator(tmp))
                if (entry.path().filename().string().rfind("qsm-validate-", 0) == 0) return entry.path();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return "";
}

// A signal to the validator during a check (the whole matrix of one module,
// which runs for minutes): no scratch folder is left, the check's child
// process ends with the validator, which ends by the signal.
TEST_F(ValidateCommand, AnInterruptedValidationLeavesNoScratchFolder) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string tmp = tmp_ + "/" + std::to_string(sig);  // a TMPDIR for each run
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0) << std::strerror(errno);
        std::string scratch;
        const Ended ended = runValidator(folder_.path(), tmp, {"--library", probe_, "--module", "ProbeClean"},
                                         [&](pid_t validator) {
                                             scratch = awaitCheck(validator, tmp);
                                             kill(validator, sig);
                                         });
        EXPECT_NE(scratch, "") << "no check was seen running\n" << ended.out << ended.err;
        EXPECT_FALSE(ended.hung);
        EXPECT_EQ(ended.signal, sig) << "exit code " << ended.exitCode << "\n" << ended.out << ended.err;
        EXPECT_FALSE(ended.childLeft) << "the check's child process outlived the validator";
        EXPECT_EQ(listFolder(tmp), "");
    }
}

// The same with things in the scratch folder (as modules' dumps leave):
// they go with it, a link among them removed and not followed, so what it
// names outside the folder stays.
TEST_F(ValidateCommand, AnInterruptedValidationRemovesWhatItsScratchFolderHolds) {
    const std::string outside = folder_.path() + "/outside.txt";
    std::ofstream(outside) << "not the validator's";
    std::string scratch;
    bool filled = false;
    const Ended ended =
        runValidator(folder_.path(), tmp_, {"--library", probe_, "--module", "ProbeClean"}, [&](pid_t validator) {
            scratch = awaitCheck(validator, tmp_);
            if (!scratch.empty()) {
                std::ofstream(scratch + "/dump.txt") << "a dump";
                filled = mkdir((scratch + "/sub").c_str(), 0700) == 0 &&
                         mkdir((scratch + "/sub/deeper").c_str(), 0700) == 0 &&
                         symlink(outside.c_str(), (scratch + "/sub/deeper/link").c_str()) == 0 &&
                         symlink(folder_.path().c_str(), (scratch + "/folder link").c_str()) == 0;
                std::ofstream(scratch + "/sub/deeper/file") << "deep";
            }
            kill(validator, SIGTERM);
        });
    ASSERT_TRUE(filled) << "no check was seen running\n" << ended.out << ended.err;
    EXPECT_EQ(ended.signal, SIGTERM) << "exit code " << ended.exitCode << "\n" << ended.out << ended.err;
    EXPECT_FALSE(ended.childLeft);
    EXPECT_EQ(listFolder(tmp_), "");
    EXPECT_EQ(readBytes(outside), "not the validator's");
    EXPECT_EQ(listFolder(folder_.path()), "err.txt\nout.txt\noutside.txt\ntmp\n");
}

constexpr int kCheckEndsSeconds = 20;  // a hang guard only: a killed process ends at once

// A validator killed (SIGKILL) during a check, as the test below runs it.
struct KilledDuringCheck {
    bool tested = false;      // the check was running when the validator was killed
    std::string untested;     // else what happened instead
    bool checkEnded = false;  // the check ended within kCheckEndsSeconds of the kill
    std::string scratch;      // the check's scratch folder
    Ended ended;
};

// The process ids listed in `path` (a /proc children file): the first, or 0.
pid_t firstPid(const std::string& path) { return static_cast<pid_t>(std::atol(readBytes(path).c_str())); }

// The parent of `pid` from /proc (the fourth field of its stat line, after
// the command name in parentheses, which may hold anything), or 0.
pid_t parentOf(pid_t pid) {
    const std::string stat = readBytes("/proc/" + std::to_string(pid) + "/stat");
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) return 0;
    char state = 0;
    int parent = 0;
    return std::sscanf(stat.c_str() + name + 1, " %c %d", &state, &parent) == 2 ? parent : 0;
}

// Whether the process of `pidfd` has ended (running no more, reaped or not)
// within `milliseconds`.
bool endedWithin(int pidfd, int milliseconds) {
    pollfd watched{pidfd, POLLIN, 0};
    int ready;
    while ((ready = poll(&watched, 1, milliseconds)) < 0 && errno == EINTR) {
    }
    return ready > 0;
}

// Waits, a minute at most, until the child `pid` has ended, leaving it to be
// reaped (its children are then this process's, adopted).
bool endsWithoutReaping(pid_t pid) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);  // a hang guard only
    while (std::chrono::steady_clock::now() < limit) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR)
            return false;
        if (info.si_pid == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Runs the validator on ProbeClean's whole matrix (minutes of work in one
// check) with TMPDIR `tmp`, and kills it once its check works in its scratch
// folder. The check is watched through a pidfd, which tells when it ends
// whoever its parent is: the validator until it dies, then this process,
// which adopts the orphan (runValidator makes it a subreaper) and takes its
// status. A check that ended by itself before the kill (the validator may have
// reaped it already, or it is the validator's zombie, adopted with it) leaves
// the run untested, as does a check that could not be watched or that ended
// otherwise than killed.
KilledDuringCheck killDuringCheck(const std::string& folder, const std::string& tmp, const std::string& probe) {
    KilledDuringCheck run;
    run.ended = runValidator(folder, tmp, {"--library", probe, "--module", "ProbeClean"}, [&](pid_t validator) {
        run.scratch = awaitCheck(validator, tmp);
        if (run.scratch.empty()) {
            run.untested = "no check was seen running";
            return;
        }
        const std::string pid = std::to_string(validator);
        const pid_t check = firstPid("/proc/" + pid + "/task/" + pid + "/children");
        // A pidfd of the validator's child is its check's (it starts one).
        const int pidfd = check > 0 ? pidfd_open(check, 0) : -1;
        if (pidfd < 0 || parentOf(check) != validator) {
            if (pidfd >= 0) close(pidfd);
            run.untested = "the check ended before it could be watched";
            kill(validator, SIGKILL);
            return;
        }
        // Working: in its scratch folder, where it goes once started (a
        // validator killed sooner is gone before the child could be told).
        const std::string cwd = "/proc/" + std::to_string(check) + "/cwd";
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);  // a hang guard only
        std::error_code error;
        while (!endedWithin(pidfd, 0) && std::filesystem::read_symlink(cwd, error) != run.scratch &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const bool endedFirst = endedWithin(pidfd, 0);
        kill(validator, SIGKILL);
        run.checkEnded = endedWithin(pidfd, kCheckEndsSeconds * 1000);
        if (!run.checkEnded) {
            // Outlived the validator: runValidator reports and ends it.
            run.tested = true;
            close(pidfd);
            return;
        }
        // Its status is this process's once the validator is gone, unless the
        // validator took it first.
        if (!endsWithoutReaping(validator)) {
            close(pidfd);
            run.untested = "the killed validator did not end";
            return;
        }
        siginfo_t checkEnd{};
        const bool reaped = waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &checkEnd,
                                   WEXITED | WNOHANG) == 0 && checkEnd.si_pid == check;
        close(pidfd);
        if (!reaped) {
            run.untested = "the check ended before the kill, and the validator took its status";
        } else if (endedFirst || checkEnd.si_code != CLD_KILLED || checkEnd.si_status != SIGKILL) {
            run.untested = std::string("the check ended by itself (") +
                           (checkEnd.si_code == CLD_EXITED ? "exit status " : "signal ") +
                           std::to_string(checkEnd.si_status) + "), not killed with the validator";
        } else {
            run.tested = true;
        }
    });
    return run;
}

// A validator killed (SIGKILL, which no handler sees) during a check: the
// check's child process ends with it, killed, instead of working on. A
// check still running kCheckEndsSeconds after the kill has outlived the
// validator. A run whose check ended by itself before the kill shows nothing
// and is made again, a few times at most (a check ending otherwise than
// killed every time fails the test). The scratch folder is left, as
// documented; the test removes it.
TEST_F(ValidateCommand, AKilledValidatorLeavesNoCheckRunning) {
    constexpr int kRuns = 3;
    KilledDuringCheck run;
    std::string tmp;
    std::string untested;
    for (int i = 0; i < kRuns; ++i) {
        tmp = tmp_ + "/" + std::to_string(i);  // a TMPDIR for each run
        ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0) << std::strerror(errno);
        run = killDuringCheck(folder_.path(), tmp, probe_);
        if (run.tested || run.scratch.empty()) break;  // no check started: nothing to wait for
        untested += "\n  run " + std::to_string(i + 1) + ": " + run.untested;
        std::error_code ignored;
        if (i + 1 < kRuns) std::filesystem::remove_all(tmp, ignored);
    }
    ASSERT_TRUE(run.tested) << "the validator was never killed during a running check in " << kRuns << " runs:"
                            << untested << "\n" << run.ended.out << run.ended.err;
    EXPECT_EQ(run.ended.signal, SIGKILL) << "exit code " << run.ended.exitCode << "\n" << run.ended.out << run.ended.err;
    EXPECT_TRUE(run.checkEnded) << "the check's child process was still running " << kCheckEndsSeconds
                                << " s after the validator was killed";
    EXPECT_FALSE(run.ended.childLeft);
    EXPECT_EQ(listFolder(tmp), std::filesystem::path(run.scratch).filename().string() + "\n");
    std::error_code ignored;
    std::filesystem::remove_all(run.scratch, ignored);
    EXPECT_EQ(listFolder(tmp), "");
}

// The result lines name a library by its path and a module by its id, both
// quoted as every message of the host quotes names: a path holding control
// characters, C1 controls, the line and paragraph separators or bytes that
// are not UTF-8 leaves every line one line, with no control character in
// it. A file at such a path that is no library fails with the loader's
// error, which names the path once and quotes the loader's own reason (that
// reason names the path again, raw); a library there passes under its
// quoted path.
TEST_F(ValidateCommand, ALibraryPathIsQuotedInEveryLine) {
    const std::string odd = "a\n\t\"\x01\x1b[2J\x7f\\\xc2\x9b\xc2\x85\xe2\x80\xa8\xe2\x80\xa9" "b";
    const std::string oddShown = R"(a\n\t\"\x01\x1b[2J\x7f\\\u009b\u0085\u2028\u2029b)";
    const std::string notUtf8 = "\xff\xc0\xaf\xed\xa0\x80\x85\xe2\x82";
    const std::string notUtf8Shown = R"(\xff\xc0\xaf\xed\xa0\x80\x85\xe2\x82)";
    const struct {
        const char* what;
        std::string name, shown;
        bool library;  // the probe library; else a file that is none
    } cases[] = {
        {"no library, a name with control characters", odd, oddShown, false},
        {"no library, a name not in UTF-8", notUtf8, notUtf8Shown, false},
        {"a library, a name with control characters", odd, oddShown, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = folder_.path() + "/" + std::to_string(++n);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << std::strerror(errno);
        const std::string library = dir + "/" + c.name + ".so";
        if (c.library)
            std::filesystem::copy_file(probe_, library);
        else  // longer than an ELF header, so the loader's reason is that header's
            std::ofstream(library) << std::string(256, 'x');
        const std::string shown = "\"" + dir + "/" + c.shown + ".so\"";

        const Ended ended = runValidator(dir, tmp_, {"--quick", "--library", library, "--module", "ProbeClean"});
        EXPECT_EQ(ended.exitCode, c.library ? 0 : 1) << ended.out << ended.err;
        EXPECT_EQ(ended.err, "");
        ASSERT_FALSE(ended.out.empty());
        EXPECT_EQ(ended.out.back(), '\n');
        const std::vector<std::string> lines = linesOf(ended.out);
        for (const std::string& line : lines)
            EXPECT_EQ(std::count_if(line.begin(), line.end(), [](unsigned char b) { return b < 0x20 || b == 0x7f; }), 0)
                << "a control character in: " << line;
        const std::string expected =
            c.library ? "ok   " + shown + " \"ProbeClean\""
                      : "FAIL " + shown + ": cannot load library " + shown + ": \"invalid ELF header\"";
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\nin:\n" << ended.out;
        EXPECT_EQ(lines.back(), c.library ? "1 passed, 0 failed" : "0 passed, 1 failed");
        EXPECT_EQ(listFolder(tmp_), "");
    }
}

}  // namespace

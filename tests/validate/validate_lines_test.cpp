// The validator's result lines (qsm-host validate, or qsm-validate where
// qsm-host is not built) name a library by its path and a module by its id,
// both quoted as every message of the host quotes names: a path holding
// control characters, C1 controls, the line and paragraph separators or
// bytes that are not UTF-8 leaves every line one line, with no control
// character in it. A file at such a path that is no library fails with the
// loader's error, which names the path once and quotes the loader's own
// reason (that reason names the path again, raw); a library there passes
// under its quoted path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/built_libraries.h"
#include "tests/common/child_wait.h"
#include "tests/common/folder_contents.h"
#include "tests/common/temp_folder.h"

namespace {

struct Ended {
    int exitCode = -1;  // -1: ended by a signal, or hung
    std::string out, err;
};

// The validator with `args`, TMPDIR set to `tmp`, its output in files of
// `folder`.
Ended runValidator(const std::string& folder, const std::string& tmp, const std::vector<std::string>& args) {
    const bool host = !standin::builtLibraryPath("qsm-host").empty();
    const std::string program = standin::builtLibrary(host ? "qsm-host" : "qsm-validate");
    std::vector<std::string> argv{program};
    if (host) argv.push_back("validate");
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string outPath = folder + "/out.txt", errPath = folder + "/err.txt";
    const pid_t child = fork();
    if (child < 0) return {};
    if (child == 0) {
        if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr)) _exit(125);
        setenv("TMPDIR", tmp.c_str(), 1);
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        execv(program.c_str(), pointers.data());
        _exit(127);
    }
    Ended ended;
    int status = 0;
    if (child_wait::endsWithin(child, status) && WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
    ended.out = folder_contents::readBytes(outPath);
    ended.err = folder_contents::readBytes(errPath);
    return ended;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(ValidateLines, ALibraryPathIsQuotedInEveryLine) {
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
    temp_folder::TempFolder folder("validate_lines");
    const std::string tmp = folder.path() + "/tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0) << std::strerror(errno);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = folder.path() + "/" + std::to_string(++n);
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << std::strerror(errno);
        const std::string library = dir + "/" + c.name + ".so";
        if (c.library)
            std::filesystem::copy_file(standin::builtLibrary("ValidatorProbe"), library);
        else  // longer than an ELF header, so the loader's reason is that header's
            std::ofstream(library) << std::string(256, 'x');
        const std::string shown = "\"" + dir + "/" + c.shown + ".so\"";

        const Ended ended = runValidator(dir, tmp, {"--quick", "--library", library, "--module", "ProbeClean"});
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
        EXPECT_EQ(folder_contents::listFolder(tmp), "");
    }
}

}  // namespace

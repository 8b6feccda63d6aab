// qsm-host: the stand-in host on the command line.
//
//   qsm-host list <library>
//   qsm-host patchrun <patch.json> [--out DIR] [--block N] [--duration SECONDS]
//                     [--lib-dir DIR]... [--quiet]
//   qsm-host validate [--quick] [--seed N] [--module ID] [--library FILE]...
//
// validate runs every module of every library given (default: every library
// this build makes) through the validator's matrix; it exits non-zero when a
// module fails.
//
// Every failure prints one line "qsm-host: error: ..." and exits non-zero.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/tools/list_command.h"
#include "host/tools/patch_file.h"
#include "host/tools/library_paths.h"
#include "host/tools/patch_runner.h"
#include "host/tools/validator.h"

namespace {

int usage() {
    std::cerr << "usage: qsm-host list <library>\n"
                 "       qsm-host patchrun <patch.json> [--out DIR] [--block N] [--duration SECONDS]"
                 " [--lib-dir DIR]... [--quiet]\n"
                 "       qsm-host validate [--quick] [--seed N] [--module ID] [--library FILE]...\n";
    return 2;
}

double parseNumber(const std::string& option, const std::string& text, double low, double high) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= low && v <= high))
        throw standin::PatchError(option + " takes a number from " + std::to_string(static_cast<long long>(low)) + " to " +
                                  std::to_string(static_cast<long long>(high)) + ", not \"" + text + "\"");
    return v;
}

int patchrun(const std::vector<std::string>& args) {
    std::string patchPath;
    standin::RunOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw standin::PatchError(a + " needs a value");
            return args[++i];
        };
        if (a == "--out") {
            options.outDir = next();
        } else if (a == "--block") {
            options.block = static_cast<int32_t>(parseNumber(a, next(), 1, 8192));
        } else if (a == "--duration") {
            options.durationSeconds = parseNumber(a, next(), 0, 86400);
        } else if (a == "--lib-dir") {
            options.libraryDirs.push_back(next());
        } else if (a == "--quiet") {
            options.progress = false;
        } else if (!a.empty() && a[0] == '-') {
            throw standin::PatchError("unknown option " + a);
        } else if (patchPath.empty()) {
            patchPath = a;
        } else {
            throw standin::PatchError("more than one patch file given");
        }
    }
    if (patchPath.empty()) return usage();
    const standin::PatchDefinition definition = standin::readPatchFile(patchPath);
    const standin::RunResult result = standin::runPatch(definition, options, std::cerr);
    for (const std::string& path : result.written) std::cout << "wrote " << path << "\n";
    return 0;
}

int validateCommand(const std::vector<std::string>& args) {
    return standin::validate(standin::parseValidateOptions(args), std::cout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    try {
        if (args[0] == "list" && args.size() == 2) {
            standin::listLibrary(args[1], std::cout);
            return 0;
        }
        if (args[0] == "patchrun") return patchrun({args.begin() + 1, args.end()});
        if (args[0] == "validate") return validateCommand({args.begin() + 1, args.end()});
        return usage();
    } catch (const std::exception& e) {
        std::cerr << "qsm-host: error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "qsm-host: error: unexpected failure\n";
    }
    return 1;
}

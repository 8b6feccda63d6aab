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
// Every failure prints one line "qsm-host: error: ..." and exits non-zero; a
// patchrun prints one line `wrote "<path>"` per output put in place. Names
// and paths in these lines are quoted as common/quoted_text.h does.
// patchrun's lines are reports only: a run whose outputs are all in place
// exits 0 even when they meet a closed pipe (`| head`), and a failed run
// exits 1 whether or not its error line can be printed.
#include <signal.h>

#include <iostream>
#include <string>
#include <vector>

#include "host/core/quoted_text.h"
#include "host/tools/common/library_paths.h"
#include "host/tools/list_command.h"
#include "host/tools/patchrun/patch_file.h"
#include "host/tools/patchrun/patchrun_arguments.h"
#include "host/tools/validate/validate_arguments.h"

namespace {

int usage() {
    std::cerr << "usage: qsm-host list <library>\n"
                 "       qsm-host patchrun <patch.json> [--out DIR] [--block N] [--duration SECONDS]"
                 " [--lib-dir DIR]... [--quiet]\n"
                 "       qsm-host validate [--quick] [--seed N] [--module ID] [--library FILE]...\n";
    return 2;
}

int patchrun(const std::vector<std::string>& args) {
    const standin::PatchrunArguments arguments = standin::parsePatchrunArguments(args);
    if (arguments.patchPath.empty()) return usage();
    // A write to a closed pipe fails (and is not retried) instead of ending
    // the process; the run itself ignores SIGPIPE too (interrupted_run.h).
    ::signal(SIGPIPE, SIG_IGN);
    const standin::PatchDefinition definition = standin::readPatchFile(arguments.patchPath);
    const standin::RunResult result = standin::runPatch(definition, arguments.options, std::cerr);
    for (const std::string& path : result.written) std::cout << "wrote " << standin::quoted(path) << "\n";
    return 0;
}

int validateCommand(const std::vector<std::string>& args) {
    standin::ValidateOptions options = standin::parseValidateArguments(args);
    if (options.libraries.empty()) options.libraries = standin::builtLibraries();
    return standin::validate(options, std::cout) == 0 ? 0 : 1;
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

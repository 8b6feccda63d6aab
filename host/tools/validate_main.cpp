// qsm-validate: the validator of `qsm-host validate` alone, for the
// configurations that cannot build qsm-host (the 32-bit one, which has no
// 32-bit libsndfile or cairo): there it runs the Linux builds, or with
// QSM_WIN32_DLL_DIR set the Windows DLLs through the PE loader.
//
//   qsm-validate [--quick] [--seed N] [--module ID] [--library FILE]...
//
// Exits non-zero when a module fails, or with one line "qsm-validate: error:
// ..." on a bad argument.
#include <iostream>
#include <string>
#include <vector>

#include "host/tools/common/library_paths.h"
#include "host/tools/validate/validate_arguments.h"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        standin::ValidateOptions options = standin::parseValidateArguments(args);
        if (options.libraries.empty()) options.libraries = standin::builtLibraries();
        return standin::validate(options, std::cout) == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "qsm-validate: error: " << e.what() << "\n";
    }
    return 1;
}

#pragma once
// `qsm-host validate`: every module of every library given, each in a child
// process of its own, through a matrix of sample rates, block sizes, input
// signals and pin values (see validator.cpp for what each cell checks).
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace standin {

struct ValidateOptions {
    std::vector<std::string> libraries;  // paths
    std::string module;                  // only this id (empty: every module)
    uint32_t seed = 20261216u;
    bool quick = false;                  // the quick matrix (CI); else the full one
};

// Prints one line per finding (library, module, cell, seed), a one-line
// summary per module and a closing "N passed, N failed". Returns the number
// of modules that failed. Throws ValidateUsageError (validate_arguments.h),
// before any check, when `module` names no module of the libraries. Makes a
// relative QSM_WIN32_DLL_DIR absolute in the environment first (the checks
// run in scratch folders), and while it runs SIGINT, SIGTERM and SIGHUP
// remove its scratch folders and end the process (scratch_folder.h).
int validate(const ValidateOptions& options, std::ostream& out);

}  // namespace standin

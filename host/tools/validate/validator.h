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
// of modules that failed.
int validate(const ValidateOptions& options, std::ostream& out);

}  // namespace standin

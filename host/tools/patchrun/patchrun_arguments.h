#pragma once
// The command line of `qsm-host patchrun`:
//   <patch.json> [--out DIR] [--block N] [--duration SECONDS] [--lib-dir DIR]... [--quiet]
#include <string>
#include <vector>

#include "host/tools/patchrun/patch_runner.h"

namespace standin {

struct PatchrunArguments {
    std::string patchPath;  // empty: none given
    RunOptions options;
};

// Throws PatchError (one line) for an option it cannot take.
PatchrunArguments parsePatchrunArguments(const std::vector<std::string>& args);

}  // namespace standin

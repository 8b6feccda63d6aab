#pragma once
// Runs a patch file: spectral modules in a stand-in host Patch, classic
// modules each in their own opcode-host ModuleHost, audio wired between them,
// inputs fed from signals or WAV files, every output written as a 32-bit
// float WAV file.
//
// Order within a block: the host core's run order (host/core/run_order.h),
// with the spectral Patch as one step that runs its objects in that same
// order: a module runs after the modules that feed it. Audio that reaches a
// module that has already run in the block (a wire back) arrives one block
// later, as in the Patch itself. This file only reads the patch definition
// and wires; the hosts and the scheduler are the stand-in host's.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/tools/patch_file.h"

namespace standin {

struct RunOptions {
    std::string outDir = "out";
    int32_t block = 0;             // 0: the patch's, else 256
    double durationSeconds = 0.0;  // 0: the patch's
    std::vector<std::string> libraryDirs;
    bool progress = true;
};

struct RunResult {
    std::vector<std::string> written;  // WAV paths
    int64_t samples = 0;
    double sampleRate = 0.0;
};

// Throws PatchError (one-line message) for anything wrong with the patch,
// its libraries or its files.
RunResult runPatch(const PatchDefinition& definition, const RunOptions& options, std::ostream& progress);

}  // namespace standin

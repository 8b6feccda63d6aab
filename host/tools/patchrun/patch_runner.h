#pragma once
// Runs a patch file: every module behind its family's driver (DspDriver for
// spectral modules, OpcodeDriver for classic ones) in the host core's one
// PatchModel, wired as the file says (patch_modules.h), inputs fed from
// signals or WAV files streamed block by block (patch_inputs.h), every
// output written as a 32-bit float WAV file block by block and put in place
// only once the run is complete (patch_outputs.h), views checked before the
// render and drawn after it (view_outputs.h). Every output's name is checked
// (output_names.h) and its file started before the render; every file is
// complete and every target confirmed before any is put in place, and then
// all are put in place as one (run_commit.h). A signal during a run leaves
// none of its new files (interrupted_run.h); one that arrives while a
// library's code runs (a module's block, the views' drawing) takes effect
// once that call returns. Memory does not grow with the length of the run.
//
// Order and delivery within a block are the core model's
// (host/core/patch_model.h): a module runs after the modules that feed it, a
// wire back to a module that already ran (a loop) arrives one block later.
// The drivers and the model are the stand-in host's.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "host/tools/patchrun/patch_file.h"

namespace standin {

struct RunOptions {
    std::string outDir = "out";
    int32_t block = 0;             // 0: the patch's, else 256
    double durationSeconds = 0.0;  // 0: the patch's
    std::vector<std::string> libraryDirs;
    bool progress = true;
};

struct RunResult {
    std::vector<std::string> written;  // WAV and PNG paths
    int64_t samples = 0;
    double sampleRate = 0.0;
};

// Throws PatchError (one-line message) for anything wrong with the patch,
// its libraries or its files.
RunResult runPatch(const PatchDefinition& definition, const RunOptions& options, std::ostream& progress);

}  // namespace standin

#pragma once
// The WAV outputs of a patch: the audio outputs the patch names (or, without
// "outputs", every audio output that feeds nothing), each written block by
// block into a file that replaces its target only in the run's commit, once
// every output is complete (run_commit.h).
#include <memory>
#include <string>
#include <vector>

#include "host/core/patch_model.h"
#include "host/tools/patchrun/output_names.h"
#include "host/tools/patchrun/patch_modules.h"
#include "host/tools/patchrun/wav_output.h"

namespace standin {

class PatchOutputs {
public:
    // Finds the outputs; throws PatchError for an output that is no audio
    // output. `haveViews`: the patch draws views, so it may write no WAV.
    PatchOutputs(const PatchDefinition& definition, const PatchModules& modules, const PatchModel& model,
                 bool haveViews);

    // Enters every output's file name; throws PatchError for a file another
    // output writes too.
    void name(OutputNames& names) const;
    // Starts every file in the (existing) output folder; throws PatchError
    // naming a file that is refused or cannot be started.
    void start(const std::string& outDir, double rate);
    // The block of n samples each output's module just made.
    void write(PatchModel& model, int32_t n);
    // Completes every file; throws PatchError naming one that failed.
    void finish();
    // Every (finished) file, for the run's commit (run_commit.h).
    std::vector<ReplacingFile*> files();

private:
    struct Output {
        OutputDefinition definition;
        Endpoint from;
        std::unique_ptr<WavOutput> file;
    };
    std::vector<Output> outputs_;
};

// mkdir -p; throws PatchError.
void makeFolders(const std::string& path);

}  // namespace standin

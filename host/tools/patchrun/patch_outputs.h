#pragma once
// The WAV outputs of a patch: the audio outputs the patch names (or, without
// "outputs", every audio output that feeds nothing), each written block by
// block into a file that replaces its target only once the run is complete.
#include <memory>
#include <string>
#include <vector>

#include "host/core/patch_model.h"
#include "host/tools/patchrun/patch_modules.h"
#include "host/tools/patchrun/wav_output.h"

namespace standin {

class PatchOutputs {
public:
    // Creates the output folder and starts every file; throws PatchError for
    // an output that is no audio output, two outputs of one file name, or a
    // file that cannot be started. `haveViews`: the patch draws views, so it
    // may write no WAV.
    PatchOutputs(const PatchDefinition& definition, const PatchModules& modules, const PatchModel& model,
                 const std::string& outDir, double rate, bool haveViews);

    // The block of n samples each output's module just made.
    void write(PatchModel& model, int32_t n);
    // Completes every file, then puts each in place; throws PatchError
    // naming one that failed (none is replaced when one cannot be completed).
    void commit();
    std::vector<std::string> paths() const;

private:
    struct Output {
        Endpoint from;
        std::unique_ptr<WavOutput> file;
    };
    std::vector<Output> outputs_;
};

// mkdir -p; throws PatchError.
void makeFolders(const std::string& path);

}  // namespace standin

#pragma once
// The inputs of a patch: generated signals and WAV files, fed into audio
// inputs block by block or sent once into blob inputs. A WAV file is opened
// once however many audio inputs it feeds (under whatever names), and
// streamed.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/core/patch_model.h"
#include "host/tools/patchrun/patch_file.h"
#include "host/tools/patchrun/patch_modules.h"
#include "host/tools/patchrun/signal_source.h"
#include "host/tools/patchrun/wav_stream.h"

namespace standin {

class PatchInputs {
public:
    // Opens every WAV input (throws PatchError naming a file that cannot be
    // read or declares a rate outside 1000..768000 Hz).
    explicit PatchInputs(const PatchDefinition& definition);

    // The rate the WAV inputs suggest for a patch that gives none (the first
    // one's that is not empty; 44100 without one) and the longest one's length.
    double wavRate() const { return wavRate_; }
    double longestWavSeconds() const { return longestWavSeconds_; }

    // Feeds every input into its pin at the patch's rate: audio inputs of a
    // pin summed by one feed of the model, blob inputs sent now. Throws
    // PatchError for an input into a pin that takes no audio.
    void feed(double rate, int64_t totalSamples, const PatchModules& modules, PatchModel& model);

private:
    WavStream& stream(const std::string& path);
    void sendBlob(const InputDefinition& in, const Endpoint& to, double rate, PatchModel& model);

    const PatchDefinition& definition_;
    std::vector<std::unique_ptr<WavStream>> streams_;
    std::map<std::string, WavStream*> byPath_;
    std::map<std::pair<uint64_t, uint64_t>, WavStream*> byFile_;  // (device, inode): one file under two names
    std::vector<std::unique_ptr<AudioSource>> sources_;
    double wavRate_ = 44100.0;
    double longestWavSeconds_ = 0.0;
};

}  // namespace standin

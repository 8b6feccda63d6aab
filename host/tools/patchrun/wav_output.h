#pragma once
// A patch output: mono 32-bit float WAV written block by block through
// libsndfile into a ReplacingFile, so the target is replaced only by a
// complete file (an existing one survives a failed run unchanged).
#include <cstdint>
#include <memory>
#include <string>

#include "host/tools/patchrun/replacing_file.h"

typedef struct sf_private_tag SNDFILE;

namespace standin {

class WavOutput {
public:
    // Throws PatchError naming the file when it cannot be started.
    WavOutput(const std::string& path, int sampleRate);
    ~WavOutput();
    WavOutput(const WavOutput&) = delete;
    WavOutput& operator=(const WavOutput&) = delete;

    // Throws PatchError naming the file (see finish) as soon as a write fails.
    void write(const float* samples, int32_t n);
    // Completes the file; throws PatchError naming it when anything failed
    // (the target then is as it was).
    void finish();
    // The finished file, for the run's commit (run_commit.h).
    ReplacingFile& file() { return file_; }
    const std::string& path() const { return file_.target(); }

private:
    ReplacingFile file_;
    SNDFILE* sound_ = nullptr;
    bool failed_ = false;
};

}  // namespace standin

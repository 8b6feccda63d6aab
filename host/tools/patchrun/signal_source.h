#pragma once
// The audio fed into a patch input: a generated test signal or a WAV file's
// first channel, read block by block.
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "host/tools/patchrun/patch_file.h"

namespace standin {

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Adds the next n samples to out.
    virtual void addNext(float* out, int32_t n) = 0;
};

// chirp, sine, noise or impulse at `sampleRate`; a chirp sweeps over
// `totalSamples`.
std::unique_ptr<AudioSource> makeSignal(const SignalDefinition& definition, double sampleRate, int64_t totalSamples);
// Samples already at the patch's rate; zeros after the end.
std::unique_ptr<AudioSource> makeSampleSource(std::vector<float> samples);

}  // namespace standin

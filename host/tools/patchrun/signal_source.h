#pragma once
// The audio fed into a patch input, block by block: a generated test signal
// (a WAV file's is a WavStream's tap).
#include <cstdint>
#include <memory>

#include "host/tools/patchrun/patch_file.h"

namespace standin {

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Adds the next n samples to out.
    virtual void addNext(float* out, int32_t n) = 0;
};

// chirp, sine, noise or impulse at `sampleRate`; a chirp sweeps over
// `totalSamples`. Noise is uniform over [-amplitude, amplitude), the same
// samples for the same seed on every platform.
std::unique_ptr<AudioSource> makeSignal(const SignalDefinition& definition, double sampleRate, int64_t totalSamples);

}  // namespace standin

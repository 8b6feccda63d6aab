#pragma once
// WAV files through libsndfile: the first channel of any file it reads, and
// mono 32-bit float WAV written block by block.
#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace standin {

struct MonoAudio {
    std::vector<float> samples;
    double sampleRate = 0.0;
};

// The first channel of an audio file; throws PatchError naming the file.
MonoAudio readFirstChannel(const std::string& path);

// Linear-interpolation resampling to another rate (same content length in time).
std::vector<float> resampleLinear(const std::vector<float>& in, double fromRate, double toRate);

class WavWriter {
public:
    // Throws PatchError when the file cannot be created.
    WavWriter(const std::string& path, int sampleRate);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    void write(const float* samples, int32_t n);
    // Flushes and closes; throws PatchError on a write failure.
    void close();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    SNDFILE* file_ = nullptr;
    bool failed_ = false;
};

}  // namespace standin

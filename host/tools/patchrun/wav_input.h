#pragma once
// A WAV input of a patch read through libsndfile, chunk by chunk: the first
// channel of any file libsndfile reads, at the file's own rate. The file is
// read ahead a chunk of frames at a time, however small the reads asked of
// it (a patch asks for one block at a time), so that a long input costs a
// few hundred reads from the system instead of one per block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace standin {

// The sample rates a file may declare (as a patch's "sampleRate").
constexpr double kLowestSampleRate = 1000.0;
constexpr double kHighestSampleRate = 768000.0;

class WavInput {
public:
    // Throws PatchError naming the file when it cannot be opened, has no
    // channel or declares a rate outside 1000..768000 Hz.
    explicit WavInput(const std::string& path);
    ~WavInput();
    WavInput(const WavInput&) = delete;
    WavInput& operator=(const WavInput&) = delete;

    double sampleRate() const { return sampleRate_; }
    // The length its header gives (the samples read may end sooner).
    int64_t frames() const { return frames_; }
    const std::string& path() const { return path_; }

    // Up to n next samples of the first channel; fewer only at the end.
    size_t read(float* out, size_t n);

private:
    std::string path_;
    SNDFILE* file_ = nullptr;
    int channels_ = 0;
    double sampleRate_ = 0.0;
    int64_t frames_ = 0;
    std::vector<float> frames_buffer_;  // a chunk of frames read ahead, interleaved
    size_t nextFrame_ = 0;              // the next frame of the chunk to give
    size_t chunkFrames_ = 0;            // frames in the chunk
};

}  // namespace standin

#pragma once
// A WAV input at the patch's rate, read once however many pins it feeds:
// the file streamed block by block (resampled only when its rate differs),
// silence after its end. Each pin it feeds takes the samples through a tap
// of its own; the taps move in step, one block at a time, as the patch
// model calls its feeds.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/tools/patchrun/linear_resampler.h"
#include "host/tools/patchrun/signal_source.h"
#include "host/tools/patchrun/wav_input.h"

namespace standin {

class WavStream {
public:
    // Opens the file (throws PatchError as WavInput does).
    explicit WavStream(const std::string& path);

    const WavInput& file() const { return *file_; }

    // From here on the samples come at `rate`; call once, before reading.
    void setRate(double rate);
    // A source of the samples for one pin. The stream must outlive it.
    std::unique_ptr<AudioSource> tap();
    // Every remaining sample at the patch's rate (a blob input's).
    std::vector<float> readAll();

private:
    class Tap;
    // Up to n next samples at the patch's rate; fewer only at the end.
    size_t read(float* out, size_t n);
    // The block [start, start + n) of the stream, read when a tap first
    // asks for it.
    const float* block(int64_t start, int32_t n);

    std::unique_ptr<WavInput> file_;
    std::optional<LinearResampler> resampler_;
    std::vector<float> block_;
    int64_t blockStart_ = 0;
    int64_t produced_ = 0;
};

}  // namespace standin

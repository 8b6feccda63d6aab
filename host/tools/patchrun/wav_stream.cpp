/*
 * Shares one pass over a WAV input among several taps. Each Tap keeps its own position and asks
 * block() for its next span. The first tap to reach a new block reads it, the others get the
 * cached copy, and a tap that is out of step throws logic_error. Reads go through the resampler
 * once setRate() has installed one.
 */
#include "host/tools/patchrun/wav_stream.h"

#include <algorithm>
#include <stdexcept>

namespace standin {

class WavStream::Tap final : public AudioSource {
public:
    explicit Tap(WavStream& stream) : stream_(stream) {}
    void addNext(float* out, int32_t n) override {
        const float* in = stream_.block(position_, n);
        // The samples are added, not copied, so several sources can feed the same buffer.
        for (int32_t i = 0; i < n; ++i) out[i] += in[i];
        position_ += n;
    }

private:
    WavStream& stream_;
    int64_t position_ = 0;
};

WavStream::WavStream(const std::string& path) : file_(std::make_unique<WavInput>(path)) {}

void WavStream::setRate(double rate) {
    if (rate == file_->sampleRate()) return;
    WavInput& file = *file_;
    // The lambda holds the WavInput by reference; file_ owns it through a pointer, so its address
    // stays fixed.
    resampler_.emplace(file.sampleRate(), rate, file.frames(),
                       [&file](float* out, size_t n) { return file.read(out, n); });
}

size_t WavStream::read(float* out, size_t n) { return resampler_ ? resampler_->read(out, n) : file_->read(out, n); }

std::unique_ptr<AudioSource> WavStream::tap() { return std::make_unique<Tap>(*this); }

const float* WavStream::block(int64_t start, int32_t n) {
    if (start == produced_) {
        block_.resize(static_cast<size_t>(n));
        const size_t got = read(block_.data(), block_.size());
        // Samples missing past the end of the file are zeroed, which gives silence.
        std::fill(block_.begin() + static_cast<std::ptrdiff_t>(got), block_.end(), 0.0f);
        blockStart_ = produced_;
        produced_ += n;
    } else if (start != blockStart_ || static_cast<size_t>(n) != block_.size()) {
        throw std::logic_error("the taps of a WAV input went out of step");
    }
    return block_.data();
}

std::vector<float> WavStream::readAll() {
    std::vector<float> out;
    const size_t chunk = 65536;
    for (;;) {
        const size_t had = out.size();
        out.resize(had + chunk);
        const size_t got = read(out.data() + had, chunk);
        out.resize(had + got);
        // A short read marks the end. readAll shares the read position with the taps.
        if (got < chunk) return out;
    }
}

}  // namespace standin

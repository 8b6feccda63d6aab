#include "host/tools/patchrun/wav_input.h"

#include <sndfile.h>

#include <algorithm>

#include "host/tools/patchrun/patch_file.h"

namespace standin {

namespace {
constexpr size_t kChunkFrames = 4096;
}

WavInput::WavInput(const std::string& path) : path_(path) {
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (!file_) throw PatchError("cannot open WAV \"" + path + "\": " + sf_strerror(nullptr));
    channels_ = info.channels;
    sampleRate_ = info.samplerate;
    frames_ = info.frames;
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file_);
        file_ = nullptr;
        throw PatchError("WAV \"" + path + "\" has no channels or no sample rate");
    }
    if (!(sampleRate_ >= kLowestSampleRate && sampleRate_ <= kHighestSampleRate)) {
        sf_close(file_);
        file_ = nullptr;
        throw PatchError("WAV \"" + path + "\" has a sample rate of " + std::to_string(info.samplerate) +
                         " Hz, outside 1000..768000");
    }
    if (channels_ > 1) frames_buffer_.resize(kChunkFrames * static_cast<size_t>(channels_));
}

WavInput::~WavInput() {
    if (file_) sf_close(file_);
}

size_t WavInput::read(float* out, size_t n) {
    if (channels_ == 1) {
        const sf_count_t got = sf_readf_float(file_, out, static_cast<sf_count_t>(n));
        return got > 0 ? static_cast<size_t>(got) : 0;
    }
    size_t done = 0;
    while (done < n) {
        const size_t want = std::min(kChunkFrames, n - done);
        const sf_count_t got = sf_readf_float(file_, frames_buffer_.data(), static_cast<sf_count_t>(want));
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) out[done++] = frames_buffer_[static_cast<size_t>(i * channels_)];
        if (static_cast<size_t>(got) < want) break;
    }
    return done;
}

}  // namespace standin

/*
 * Streams channel 0 of a WAV file through libsndfile. It reads 16384 frames at a time into a
 * buffer and hands them out in whatever sizes read() is asked for. The constructor checks the
 * channel count and the rate, and closes the file before any throw so the destructor finds no
 * handle.
 */
#include "host/tools/patchrun/wav_input.h"

#include <sndfile.h>

#include <algorithm>

#include "host/core/quoted_text.h"
#include "host/tools/patchrun/patch_file.h"

namespace standin {

namespace {
constexpr size_t kChunkFrames = 16384;
}

WavInput::WavInput(const std::string& path) : path_(path) {
    SF_INFO info{};
    file_ = sf_open(path.c_str(), SFM_READ, &info);
    if (!file_) throw PatchError("cannot open WAV " + quoted(path) + ": " + sf_strerror(nullptr));
    channels_ = info.channels;
    sampleRate_ = info.samplerate;
    frames_ = info.frames;
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file_);
        file_ = nullptr;
        throw PatchError("WAV " + quoted(path) + " has no channels or no sample rate");
    }
    if (!(sampleRate_ >= kLowestSampleRate && sampleRate_ <= kHighestSampleRate)) {
        sf_close(file_);
        file_ = nullptr;
        throw PatchError("WAV " + quoted(path) + " has a sample rate of " + std::to_string(info.samplerate) +
                         " Hz, outside 1000..768000");
    }
    // Holds one chunk of interleaved frames, for example 32768 floats for a stereo file.
    frames_buffer_.resize(kChunkFrames * static_cast<size_t>(channels_));
}

WavInput::~WavInput() {
    if (file_) sf_close(file_);
}

size_t WavInput::read(float* out, size_t n) {
    const size_t channels = static_cast<size_t>(channels_);
    size_t done = 0;
    while (done < n) {
        // The chunk is used up, or none has been read yet (both counters are 0), so the next chunk
        // is read.
        if (nextFrame_ == chunkFrames_) {
            const sf_count_t got = sf_readf_float(file_, frames_buffer_.data(), static_cast<sf_count_t>(kChunkFrames));
            nextFrame_ = 0;
            chunkFrames_ = got > 0 ? static_cast<size_t>(got) : 0;
            // At the end of the file or on a read error, the samples copied so far are returned,
            // which are fewer than n.
            if (chunkFrames_ == 0) break;
        }
        const size_t take = std::min(n - done, chunkFrames_ - nextFrame_);
        const float* in = frames_buffer_.data() + nextFrame_ * channels;
        // Stepping by the channel count picks channel 0 out of each interleaved frame.
        for (size_t i = 0; i < take; ++i) out[done + i] = in[i * channels];
        nextFrame_ += take;
        done += take;
    }
    return done;
}

}  // namespace standin

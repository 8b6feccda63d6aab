/*
 * Reads and writes mono audio through libsndfile. readFirstChannel decodes a whole file into
 * memory and keeps only channel 0, and resampleLinear converts samples between rates by linear
 * interpolation. WavWriter writes 32-bit float mono WAV and records any short write so that
 * close() can report it.
 */
#include "host/tools/patchrun/wav_file.h"

#include <sndfile.h>

#include <cmath>

#include "host/tools/patchrun/patch_file.h"

namespace standin {

MonoAudio readFirstChannel(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw PatchError("cannot open WAV \"" + path + "\": " + sf_strerror(nullptr));
    MonoAudio out;
    // The rate is set before the check below; a file that fails the check is closed before the
    // throw, so no handle stays open.
    out.sampleRate = info.samplerate;
    if (info.channels < 1 || info.samplerate < 1) {
        sf_close(file);
        throw PatchError("WAV \"" + path + "\" has no channels or no sample rate");
    }
    const sf_count_t chunk = 4096;
    // Frames arrive interleaved, so the buffer holds chunk × channels floats and sample i of
    // channel 0 sits at index i × channels; a stereo file fills 8192 floats per read.
    std::vector<float> frames(static_cast<size_t>(chunk * info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file, frames.data(), chunk);
        if (got <= 0) break;
        for (sf_count_t i = 0; i < got; ++i) out.samples.push_back(frames[static_cast<size_t>(i * info.channels)]);
    }
    sf_close(file);
    return out;
}

std::vector<float> resampleLinear(const std::vector<float>& in, double fromRate, double toRate) {
    if (fromRate == toRate || in.empty()) return in;
    const double step = fromRate / toRate;
    // Output positions are i × step, up to the last input index. For example, 5 samples taken from
    // 48000 to 24000 Hz give step 2 and n = floor(4 / 2) + 1 = 3, read at positions 0, 2 and 4.
    const size_t n = static_cast<size_t>(std::floor(static_cast<double>(in.size() - 1) / step)) + 1;
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double pos = static_cast<double>(i) * step;
        const size_t k = static_cast<size_t>(pos);
        const double frac = pos - static_cast<double>(k);
        const float a = in[k];
        // A position can fall on the final sample, which has no right-hand neighbour, so that
        // sample is repeated.
        const float b = k + 1 < in.size() ? in[k + 1] : a;
        out[i] = static_cast<float>(a + (b - a) * frac);
    }
    return out;
}

WavWriter::WavWriter(const std::string& path, int sampleRate) : path_(path) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file_) throw PatchError("cannot create WAV \"" + path + "\": " + sf_strerror(nullptr));
}

WavWriter::~WavWriter() {
    if (file_) sf_close(file_);
}

void WavWriter::write(const float* samples, int32_t n) {
    // A short write only sets failed_; the error is reported at close().
    if (file_ && n > 0 && sf_writef_float(file_, samples, n) != n) failed_ = true;
}

void WavWriter::close() {
    if (!file_) return;
    const int rc = sf_close(file_);
    // The handle is cleared before the throw, so the destructor does not close it a second time.
    file_ = nullptr;
    if (failed_ || rc != 0) throw PatchError("writing WAV \"" + path_ + "\" failed");
}

}  // namespace standin

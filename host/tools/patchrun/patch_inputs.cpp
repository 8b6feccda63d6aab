/*
 * Gathers a patch's external inputs (WAV files and generated signals) and hands them to the model.
 * The constructor opens each WAV input through stream(), which shares one WavStream among paths
 * naming the same file, and records the rate and longest length the files suggest. feed() runs
 * once the modules exist: it sets every stream's rate, sends blob inputs at once through
 * sendBlob(), and joins the audio sources of each (node, pin) into one summing feed of the model.
 * The feeds hold raw pointers into sources_, which this object owns.
 */
#include "host/tools/patchrun/patch_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "host/core/pin_types.h"
#include "host/core/quoted_text.h"

namespace standin {

PatchInputs::PatchInputs(const PatchDefinition& definition) : definition_(definition) {
    for (const InputDefinition& in : definition.inputs) {
        if (!in.isWav) continue;
        const WavInput& file = stream(in.wavPath).file();
        // The rate is taken only while wavRate_ still holds 44100 and no file has added length, so
        // files of 48000 Hz then 22050 Hz give 48000. The length divides each file's frames by its
        // own rate, so 96000 frames at 48000 Hz count as 2.0 s.
        if (wavRate_ == 44100.0 && longestWavSeconds_ == 0.0) wavRate_ = file.sampleRate();
        longestWavSeconds_ = std::max(longestWavSeconds_, static_cast<double>(file.frames()) / file.sampleRate());
    }
}

WavStream& PatchInputs::stream(const std::string& path) {
    // The reference into byPath_ is created empty on first lookup, so assigning named below
    // records the path for later calls.
    WavStream*& named = byPath_[path];
    if (named) return *named;
    struct stat st {};
    // Two paths that stat to the same (device, inode) share one stream; a path stat cannot read
    // skips the byFile_ sharing and gets a stream of its own.
    WavStream** same = ::stat(path.c_str(), &st) == 0 ? &byFile_[{uint64_t(st.st_dev), uint64_t(st.st_ino)}] : nullptr;
    // Found under another name: the path is recorded too, so the next lookup takes the first
    // branch.
    if (same && *same) return *(named = *same);
    // unique_ptr keeps each stream at a fixed address, so the raw pointers in both maps stay valid
    // as streams_ grows.
    streams_.push_back(std::make_unique<WavStream>(path));
    named = streams_.back().get();
    if (same) *same = named;
    return *named;
}

void PatchInputs::feed(double rate, int64_t totalSamples, const PatchModules& modules, PatchModel& model) {
    // Every stream is set to the run's rate before any input taps it.
    for (const auto& s : streams_) s->setRate(rate);
    // External inputs of one pin are summed into it by one feed.
    std::map<std::pair<int, int>, std::vector<AudioSource*>> feeds;
    for (const InputDefinition& in : definition_.inputs) {
        const Endpoint to = modules.resolve(in.to, direction::In);
        // Only a spectral module's blob pin takes a whole input at once; any other pin must be
        // audio.
        if (!modules.classic(to.node) && to.datatype == datatype::Blob) {
            sendBlob(in, to, rate, model);
            continue;
        }
        if (to.datatype != datatype::Audio)
            throw PatchError("input " + quoted(in.to.text()) + ": only an audio input takes audio");
        // A WAV input taps the path's shared stream; a signal is made for totalSamples at the
        // run's rate.
        sources_.push_back(in.isWav ? stream(in.wavPath).tap() : makeSignal(in.signal, rate, totalSamples));
        feeds[{to.node, to.pin}].push_back(sources_.back().get());
    }
    for (const auto& [key, sources] : feeds) {
        // Each call zeroes the block and then adds every source's next n samples, so inputs on one
        // pin are mixed by sum. The sources vector is copied into the lambda because feeds is gone
        // once feed() returns.
        model.feed(key.first, key.second, [sources = sources](float* out, int32_t n) {
            std::fill(out, out + n, 0.0f);
            for (AudioSource* source : sources) source->addNext(out, n);
        });
    }
}

// A blob input gets the samples of its WAV file or signal as 32-bit floats,
// once, with the first block.
void PatchInputs::sendBlob(const InputDefinition& in, const Endpoint& to, double rate, PatchModel& model) {
    std::vector<float> samples;
    if (in.isWav) {
        // A file of its own reading: the stream of the path may feed audio inputs too.
        WavStream file(in.wavPath);
        file.setRate(rate);
        samples = file.readAll();
    } else {
        // The blob's size comes from samples, since a signal has no length of its own; zero or a
        // negative count is refused.
        if (in.samples <= 0)
            throw PatchError("input " + quoted(in.to.text()) +
                             ": a signal into a blob input needs \"samples\" (its length)");
        samples.assign(static_cast<size_t>(in.samples), 0.0f);
        makeSignal(in.signal, rate, in.samples)->addNext(samples.data(), static_cast<int32_t>(in.samples));
    }
    // The floats are copied as raw bytes in the host's byte order; an empty file gives an empty
    // blob and skips memcpy.
    std::vector<uint8_t> bytes(samples.size() * sizeof(float));
    if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
    model.module(to.node).setBlob(to.pin, bytes);
}

}  // namespace standin

#pragma once
// WavAiffWriter: an in-memory sample buffer (one float array per channel,
// full scale -1..1) written out as a WAV or AIFF file. The whole file image
// is built and size-checked in memory before anything is written, and a
// failed write leaves an existing file as it was (file_replacement.h).
//
// WAV widths: 8 (unsigned), 16, 24 (integer PCM) and 32 (IEEE float, format
// tag 3). AIFF widths: 8, 16 and 24; the AIFF rate must be one of
// AiffRateTable's. 8 and 16 bits clamp to -1..1 (a NaN gives full scale, as
// min(x, 1) does); 24 bits clamp to the largest value that fits (a NaN gives
// 0); 32-bit floats are written unchanged. A data chunk of odd length gets
// the pad byte that RIFF and AIFF require, counted in the container size.
// A channel shorter than channel 0 reads as zeros past its end.
//
// Not real-time: allocates the image and does file I/O; the callers are a
// GUI callback and a triggered dump, both synchronous.
#include <cstdint>
#include <vector>

#include "displays/files/file_path.h"

class WavAiffWriter {
public:
    static constexpr int WAV_FILE = 2;
    static constexpr int AIFF_FILE = 3;

    WavAiffWriter() : channels(1), sampleRate(44100), bitsPerSample(16), loopStart(-1), loopEnd(-1) {}

    std::vector<std::vector<float>> channels;
    int32_t sampleRate;
    int32_t bitsPerSample;
    int32_t loopStart;  // a "smpl" loop is written when both are not -1
    int32_t loopEnd;

    // channelCount channels of frameCount samples each; earlier samples keep
    // their values, new ones are 0. Negative counts count as 0.
    void resizeBuffer(int channelCount, int frameCount);
    void setSampleWidth(int bits) { bitsPerSample = bits; }
    int frameCount() const { return channels.empty() ? 0 : static_cast<int>(channels[0].size()); }

    // WAV_FILE or AIFF_FILE; any other format gives false and no file. True
    // only when the whole file was written and closed.
    bool writeFile(const FilePath& path, int format);
    bool writeWav(const FilePath& path);
    bool writeAiff(const FilePath& path);

    static void appendInt32(std::vector<uint8_t>& bytes, int32_t value, bool bigEndian);
    static void appendFourCC(std::vector<uint8_t>& bytes, const char* id);
    // Replaces the file with the bytes once they are all written
    // (file_replacement.h); false, and the file as it was, when any step
    // fails or the name is not a regular file's.
    static bool writeBytes(const std::vector<uint8_t>& bytes, const FilePath& path);

private:
    float sampleAt(size_t channel, int frame) const;
    bool appendSamples(std::vector<uint8_t>& bytes, bool aiff) const;
    static void reportSizeError(const FilePath& path);
};

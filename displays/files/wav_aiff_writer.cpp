/*
 * Turns the per-channel float buffers into a complete WAV or AIFF file image in memory, then hands
 * it to replaceFile. writeFile picks the container, the writer emits headers with appendInt32,
 * appendFourCC and appendInt16, and appendSamples converts and interleaves the samples frame by
 * frame. After the samples, the image's length is checked against the container size computed up
 * front. Any mismatch or unsupported width prints an error or returns false before the disk is
 * touched.
 */
#include "displays/files/wav_aiff_writer.h"

#include <cmath>
#include <cstring>

#include "displays/files/aiff_rate_table.h"
#include "displays/files/file_replacement.h"

namespace {

// Low byte first unless bigEndian; only the low 16 bits of value are kept.
void appendInt16(std::vector<uint8_t>& bytes, int32_t value, bool bigEndian) {
    const uint8_t lo = static_cast<uint8_t>(value), hi = static_cast<uint8_t>(value >> 8);
    if (bigEndian) { bytes.push_back(hi); bytes.push_back(lo); }
    else { bytes.push_back(lo); bytes.push_back(hi); }
}

// -1..1; below -1 gives -1, anything else min(x, 1), so a NaN gives 1.
float clampUnit(float x) {
    if (x < -1.0f) return -1.0f;
    return (x <= 1.0f) ? x : 1.0f;
}

// Maps -1..1 onto 0..255 with truncation: -1 gives 0, 1 gives 255, and 0 gives 127 (0.5 * 255 =
// 127.5).
int32_t eightBitValue(float x) {
    const float u = (clampUnit(x) + 1.0f) * 0.5f;
    return static_cast<int32_t>(static_cast<double>(u) * 255.0);
}

// Symmetric scale, so -1 gives -32767; a NaN clamps to 1 and gives 32767.
int32_t sixteenBitValue(float x) { return static_cast<int32_t>(static_cast<double>(clampUnit(x)) * 32767.0); }

// Scales by 2^23 and saturates: 1.0 would give 8388608, one past the 24-bit maximum, so it becomes
// 8388607.
int32_t twentyFourBitValue(float x) {
    if (std::isnan(x)) return 0;
    const float scaled = x * 8388608.0f;
    if (scaled >= 8388607.0f) return 8388607;
    if (scaled <= -8388608.0f) return -8388608;
    return static_cast<int32_t>(scaled);
}

}  // namespace

// Existing samples are kept; new samples and new channels start at 0.
void WavAiffWriter::resizeBuffer(int channelCount, int frameCount) {
    channels.resize(static_cast<size_t>(channelCount > 0 ? channelCount : 0));
    for (auto& channel : channels) channel.resize(static_cast<size_t>(frameCount > 0 ? frameCount : 0), 0.0f);
}

// The frame is never negative here, because callers loop from 0 below frameCount().
float WavAiffWriter::sampleAt(size_t channel, int frame) const {
    const auto& samples = channels[channel];
    return static_cast<size_t>(frame) < samples.size() ? samples[static_cast<size_t>(frame)] : 0.0f;
}

// Writes frames in order, each frame holding one sample per channel in channel order. AIFF uses
// big-endian, WAV little-endian. Any width other than 8, 16, 24 or 32 returns false with the image
// partly written, and the callers then write nothing.
bool WavAiffWriter::appendSamples(std::vector<uint8_t>& bytes, bool aiff) const {
    const int frames = frameCount();
    for (int i = 0; i < frames; ++i) {
        for (size_t c = 0; c < channels.size(); ++c) {
            const float x = sampleAt(c, i);
            switch (bitsPerSample) {
            case 8:
                // AIFF 8-bit is signed, so 128 is subtracted: silence gives 127 in WAV but -1
                // (byte 0xFF) in AIFF.
                bytes.push_back(static_cast<uint8_t>(aiff ? eightBitValue(x) - 128 : eightBitValue(x)));
                break;
            case 16:
                appendInt16(bytes, sixteenBitValue(x), aiff);
                break;
            case 24: {
                const int32_t v = twentyFourBitValue(x);
                const uint8_t b0 = static_cast<uint8_t>(v), b1 = static_cast<uint8_t>(v >> 8),
                              b2 = static_cast<uint8_t>(v >> 16);
                if (aiff) { bytes.push_back(b2); bytes.push_back(b1); bytes.push_back(b0); }
                else { bytes.push_back(b0); bytes.push_back(b1); bytes.push_back(b2); }
                break;
            }
            case 32:
                // The AIFF writer has no float format, so a 32-bit AIFF is refused.
                if (aiff) return false;
                {
                    uint32_t bits;
                    // The float's own bit pattern is written little-endian, which is WAV format
                    // tag 3.
                    std::memcpy(&bits, &x, 4);
                    appendInt32(bytes, static_cast<int32_t>(bits), false);
                }
                break;
            default:
                return false;
            }
        }
    }
    return true;
}

bool WavAiffWriter::writeFile(const FilePath& path, int format) {
    if (format == WAV_FILE) return writeWav(path);
    if (format == AIFF_FILE) return writeAiff(path);
    return false;
}

bool WavAiffWriter::writeWav(const FilePath& path) {
    const int64_t c = static_cast<int64_t>(channels.size());
    const int64_t f = frameCount();
    const int64_t b = bitsPerSample;
    const int64_t dataSize = f * ((c * b) / 8);
    const int64_t pad = dataSize & 1;
    const bool loop = loopStart != -1 && loopEnd != -1;
    // 36 covers "WAVE" (4), the fmt chunk (8 + 16) and the data header (8); a loop adds the smpl
    // chunk (8 + 60). For example, stereo 16-bit with 3 frames gives dataSize 12 and riffSize 48,
    // a 56-byte file.
    const int64_t riffSize = dataSize + pad + (loop ? 104 : 36);
    if (riffSize > 0x7FFFFFF0) {  // no RIFF file can hold it
        reportSizeError(path);
        return false;
    }

    std::vector<uint8_t> image;
    image.reserve(static_cast<size_t>(riffSize > 36 ? riffSize + 8 : 44));
    appendFourCC(image, "RIFF");
    appendInt32(image, static_cast<int32_t>(riffSize), false);
    appendFourCC(image, "WAVE");
    appendFourCC(image, "fmt ");
    appendInt32(image, 16, false);
    appendInt16(image, bitsPerSample == 32 ? 3 : 1, false);
    appendInt16(image, static_cast<int32_t>(c), false);
    appendInt32(image, sampleRate, false);
    // Byte rate: 2 channels at 16 bits and 44100 Hz gives 176400.
    appendInt32(image, static_cast<int32_t>(static_cast<uint32_t>((c * b * sampleRate) / 8)), false);
    appendInt16(image, static_cast<int32_t>(c * (b / 8)), false);
    appendInt16(image, bitsPerSample, false);
    if (loop) {
        appendFourCC(image, "smpl");
        appendInt32(image, 60, false);
        for (int i = 0; i < 7; ++i) appendInt32(image, 0, false);
        appendInt32(image, 1, false);  // one loop
        appendInt32(image, 0, false);  // sampler data
        appendInt32(image, 0, false);  // cue point id
        appendInt32(image, 0, false);  // loop type
        appendInt32(image, loopStart, false);
        appendInt32(image, loopEnd, false);
        appendInt32(image, 0, false);  // fraction
        appendInt32(image, 0, false);  // play count
    }
    appendFourCC(image, "data");
    appendInt32(image, static_cast<int32_t>(dataSize), false);
    const size_t dataStart = image.size();
    if (!appendSamples(image, false)) return false;
    if (pad) image.push_back(0);

    // The pad byte is excluded so that written counts only sample bytes, which must equal frames ×
    // channels × bytes per sample.
    const int64_t written = static_cast<int64_t>(image.size() - dataStart) - pad;
    if (static_cast<int64_t>(image.size()) - 8 != riffSize || written != f * c * (b / 8)) {
        reportSizeError(path);
        return false;
    }
    return writeBytes(image, path);
}

bool WavAiffWriter::writeAiff(const FilePath& path) {
    const int64_t c = static_cast<int64_t>(channels.size());
    const int64_t f = frameCount();
    const int64_t b = bitsPerSample;
    const int64_t dataSize = f * (c * (b / 8));
    const int64_t pad = dataSize & 1;
    // 46 is "AIFF" (4), COMM (8 + 18), and the SSND header with its offset and block size (16).
    const int64_t formSize = dataSize + pad + 46;
    if (formSize > 0x7FFFFFF0) {
        reportSizeError(path);
        return false;
    }

    std::vector<uint8_t> image;
    if (formSize > 0) image.reserve(static_cast<size_t>(formSize + 8));
    appendFourCC(image, "FORM");
    appendInt32(image, static_cast<int32_t>(formSize), true);
    appendFourCC(image, "AIFF");
    appendFourCC(image, "COMM");
    appendInt32(image, 18, true);
    appendInt16(image, static_cast<int32_t>(c), true);
    appendInt32(image, static_cast<int32_t>(f), true);
    appendInt16(image, bitsPerSample, true);
    // When the rate is not in the table, no 10 bytes are inserted, so the size check below fails
    // and nothing is written.
    if (const uint8_t* rate = aiffRateField(sampleRate)) image.insert(image.end(), rate, rate + 10);
    appendFourCC(image, "SSND");
    // The SSND size counts its offset and block-size fields as well as the samples.
    appendInt32(image, static_cast<int32_t>(dataSize + 8), true);
    appendInt32(image, 0, true);  // offset
    appendInt32(image, 0, true);  // block size
    const size_t dataStart = image.size();
    if (!appendSamples(image, true)) return false;
    if (pad) image.push_back(0);

    const int64_t written = static_cast<int64_t>(image.size() - dataStart) - pad;
    if (static_cast<int64_t>(image.size()) - 8 != formSize || written != f * c * (b / 8)) {
        reportSizeError(path);
        return false;
    }
    return writeBytes(image, path);
}

void WavAiffWriter::appendInt32(std::vector<uint8_t>& bytes, int32_t value, bool bigEndian) {
    const uint32_t v = static_cast<uint32_t>(value);
    // Shifts from the top byte down for big-endian, or from the bottom byte up otherwise.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

// Copies up to the terminating nul, so each id passed here adds exactly four bytes.
void WavAiffWriter::appendFourCC(std::vector<uint8_t>& bytes, const char* id) {
    for (const char* p = id; *p; ++p) bytes.push_back(static_cast<uint8_t>(*p));
}

bool WavAiffWriter::writeBytes(const std::vector<uint8_t>& bytes, const FilePath& path) {
    return replaceFile(path, bytes.data(), bytes.size());
}

void WavAiffWriter::reportSizeError(const FilePath& path) {
    // Reported on stdout and flushed at once, so the message appears even if the process stops
    // soon after.
    const std::string text = "ERROR: couldn't save file to " + path.display() + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

/*
 * Writes a dump of one spectrum frame as three files named after a base name: a two-channel WAV of
 * each bin's magnitude and phase, a text listing of the bins, and, only for a bin count that maps
 * to a valid power-of-two transform size, a WAV of the frame's inverse transform. One
 * WavAiffWriter is reused: it is resized from two channels of binCount samples to one channel of n
 * before the last file.
 */
#include "displays/files/spectrum_dump.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "displays/files/file_path.h"
#include "displays/files/file_replacement.h"
#include "displays/files/wav_aiff_writer.h"
#include "spectral/core/fft.h"
#include "spectral/core/frame_format.h"

namespace {

// Bar k (0..10): k asterisks, then spaces, 10 characters in all.
const char* barText(float magnitude) {
    static const char* const kBars[11] = {"          ", "*         ", "**        ", "***       ",
                                          "****      ", "*****     ", "******    ", "*******   ",
                                          "********  ", "********* ", "**********"};
    int k = 0;
    if (magnitude >= 1.0f) k = 10;
    else if (magnitude > 0.0f) k = static_cast<int>(magnitude * 10.0f);  // NaN stays 0
    return kBars[k];
}

void writeListing(const float* bins, int binCount, const FilePath& path) {
    FileReplacement text(path, FileReplacement::Mode::Text);
    text.print("\nSPECTRUM ANALYZER FRAME DUMP - %d Bins\n\n", binCount);
    for (int i = 0; i < binCount; ++i) {
        const float re = bins[2 * i], im = bins[2 * i + 1];
        const float r = std::sqrt(re * re + im * im);
        const float ph = std::atan2(im, re);
        text.print("%5d %s X=% .8f Y=% .8f R=%.8f Ph (rad)=% .8f\n", i, barText(r), static_cast<double>(re),
                   static_cast<double>(im), static_cast<double>(r), static_cast<double>(ph));
    }
    text.putText("\n-- END --\n");
    text.replaceTarget();
}

bool isTransformable(int binCount) {
    const int n = fftSizeForBins(binCount);
    // n & (n - 1) clears n's lowest set bit, so it is zero only for a power of two, e.g. 512 & 511
    // = 0.
    return n >= MIN_FRAME_FFT_SIZE && n <= MAX_FRAME_FFT_SIZE && (n & (n - 1)) == 0;
}

}  // namespace

void writeSpectrumDump(const float* bins, int binCount, const WString16& baseName) {
    if (bins == nullptr || binCount <= 0 || baseName.empty()) return;
    const FilePath base = FilePath::fromUtf16(baseName);

    WavAiffWriter writer;
    writer.setSampleWidth(32);
    writer.resizeBuffer(2, binCount);
    for (int i = 0; i < binCount; ++i) {
        const float re = bins[2 * i], im = bins[2 * i + 1];
        writer.channels[0][static_cast<size_t>(i)] = std::sqrt(re * re + im * im);
        // atan2 gives -pi..pi; multiplying by 1/pi brings the phase into -1..1.
        writer.channels[1][static_cast<size_t>(i)] = std::atan2(im, re) * 0.31830987f;
    }
    writer.writeFile(base.withSuffix(".wav"), WavAiffWriter::WAV_FILE);

    writeListing(bins, binCount, base.withSuffix(".txt"));

    if (!isTransformable(binCount)) return;
    const int n = fftSizeForBins(binCount);
    // The bins are copied because realFft writes into its buffer and the caller's bins are const.
    std::vector<float> work(bins, bins + 2 * binCount);
    realFft(work.data(), static_cast<unsigned>(n), -1, false);
    writer.resizeBuffer(1, n);
    // Only the first n floats of the transformed buffer are written, and n = 2(binCount - 1) is
    // less than the 2 * binCount floats copied.
    for (int j = 0; j < n; ++j) writer.channels[0][static_cast<size_t>(j)] = work[static_cast<size_t>(j)];
    writer.writeFile(base.withSuffix("_IFFT.wav"), WavAiffWriter::WAV_FILE);
}

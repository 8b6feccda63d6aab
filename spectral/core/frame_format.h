// SpectrumFrame: the bytes of a frame blob, with no header. A transform of N
// points (N a power of two, 256..16384) gives N/2 + 1 bins; bin k is two
// little-endian float32 values, real then imaginary, at bytes 8k..8k+7. Bin 0
// is DC, bin N/2 Nyquist. Bins are scaled so that a bin's magnitude reads as
// the amplitude of its sinusoid (1.0 = full scale), and a frame is stamped
// with the block position at which its last sample was complete.
//
// Real-time contract: everything here is arithmetic on sizes or a copy of a
// few bytes; nothing allocates or locks.
#pragma once

#include <cstdint>
#include <cstring>

constexpr int MIN_FRAME_FFT_SIZE = 256;
constexpr int MAX_FRAME_FFT_SIZE = 16384;
// Bin capacity of every fixed frame buffer: N/2 + 1 at N = 16384.
constexpr int MAX_FRAME_BINS = MAX_FRAME_FFT_SIZE / 2 + 1;
// Floats in such a buffer (interleaved re, im): also N + 2 floats, the room
// that the in-place real transform of the largest N needs.
constexpr int MAX_FRAME_FLOATS = 2 * MAX_FRAME_BINS;
constexpr int BYTES_PER_BIN = 8;

// Bin count a reader takes from a byte count: size / 8 with size taken as
// unsigned, so that remainder bytes are ignored.
constexpr int frameBinsForSize(int32_t sizeInBytes) {
    return static_cast<int>(static_cast<uint32_t>(sizeInBytes) / BYTES_PER_BIN);
}
// Transform size of a frame of `bins` bins.
constexpr int fftSizeForBins(int bins) { return 2 * bins - 2; }
// Exact byte count of a frame of transform size n, as Audio2FFT writes it.
constexpr int32_t frameSizeForFftSize(int n) { return (n / 2) * BYTES_PER_BIN + BYTES_PER_BIN; }

// The check every module that reads bins applies to a blob's byte count:
// bins = size/8 and N = 2*(bins - 1) a power of two from 256 to 16384, that is
// 1032 <= size <= 65551 with 0 to 7 ignored trailing bytes.
bool isValidFrameSize(int32_t sizeInBytes);
// The same check with no trailing bytes allowed (size == 8 * bins), for frame
// files and the modules that echo a frame's exact bytes.
bool isValidFrameSizeStrict(int32_t sizeInBytes);

// A size list pin's value v chooses N = 256 << v for v = 0..6; any other value
// gives 0 (no size: callers keep their last valid one).
int fftSizeForIndex(int32_t index);
// An overlap list pin's value v chooses 2 << v for v = 0..2; any other value
// gives 0 (no overlap: callers keep their last valid one).
int overlapForIndex(int32_t index);

// Overlap of a frame stream from the spacing of its frames: N divided by the
// samples counted since the previous frame (integer division), kept only when
// it is 2, 4 or 8. No samples counted (or a negative count) gives no
// estimate: 0, as does any other quotient.
int estimateOverlap(int fftSize, int32_t samplesSinceFrame);

// A read-only view of the bins of a frame blob. Blob bytes carry no alignment
// promise, so bins are read with memcpy.
class SpectrumFrameView {
public:
    // View of `sizeInBytes` bytes at `bytes`; bins() and fftSize() are 0 when
    // the size fails isValidFrameSize.
    SpectrumFrameView(const void* bytes, int32_t sizeInBytes)
        : bytes_(static_cast<const unsigned char*>(bytes)),
          bins_(isValidFrameSize(sizeInBytes) && bytes != nullptr ? frameBinsForSize(sizeInBytes) : 0) {}

    bool isValid() const { return bins_ != 0; }
    int bins() const { return bins_; }
    int fftSize() const { return bins_ != 0 ? fftSizeForBins(bins_) : 0; }

    // Bin k (0 <= k < bins()) as floats re, im.
    float re(int k) const { return readFloat(k * BYTES_PER_BIN); }
    float im(int k) const { return readFloat(k * BYTES_PER_BIN + 4); }

    // Copies the bins into `dest` (2 * bins() floats, interleaved re, im).
    void copyBinsTo(float* dest) const {
        if (bins_ != 0) std::memcpy(dest, bytes_, static_cast<size_t>(bins_) * BYTES_PER_BIN);
    }

private:
    float readFloat(int offset) const {
        float value;
        std::memcpy(&value, bytes_ + offset, sizeof value);
        return value;
    }

    const unsigned char* bytes_;
    int bins_;
};

/*
 * Checks frame byte counts and turns list-pin values and frame spacing into transform sizes and
 * overlaps, all as plain integer arithmetic on sizes, with 0 meaning no valid answer to callers.
 */
#include "spectral/core/frame_format.h"

bool isValidFrameSize(int32_t sizeInBytes) {
    const uint32_t bins = static_cast<uint32_t>(sizeInBytes) / BYTES_PER_BIN;
    if (bins == 0) return false;
    // Example: 1032 bytes give 129 bins and n = 256, a power of two in range; 1 bin gives n = 0,
    // which fails the range check.
    const uint32_t n = 2 * bins - 2;
    if ((n & (n - 1)) != 0) return false;
    // Unsigned distance from the smallest size: one compare covers both ends.
    return n - MIN_FRAME_FFT_SIZE <= MAX_FRAME_FFT_SIZE - MIN_FRAME_FFT_SIZE;
}

bool isValidFrameSizeStrict(int32_t sizeInBytes) {
    return isValidFrameSize(sizeInBytes) && sizeInBytes % BYTES_PER_BIN == 0;
}

int fftSizeForIndex(int32_t index) {
    return index >= 0 && index <= 6 ? MIN_FRAME_FFT_SIZE << index : 0;
}

int overlapForIndex(int32_t index) {
    return index >= 0 && index <= 2 ? 2 << index : 0;
}

int estimateOverlap(int fftSize, int32_t samplesSinceFrame) {
    if (samplesSinceFrame <= 0) return 0;
    // Example: N = 1024 after 256 samples gives 4; after 300 samples the quotient 3 gives 0.
    const int e = fftSize / samplesSinceFrame;
    return e == 2 || e == 4 || e == 8 ? e : 0;
}

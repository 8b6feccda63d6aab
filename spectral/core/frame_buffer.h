// Fixed frame storage of the frame modules. A module builds its output frames
// in float arrays inside the object, sized for the largest frame plus one
// spare bin that stays zero, and writes a frame blob's bytes from them.
//
// A valid frame may carry 1 to 7 bytes after its last whole bin (sizes up to
// 65551); a module that echoes the input's byte count writes those bytes as
// zeros, so neither the copy nor the blob ever reaches past the arrays.
//
// Real-time contract: a copy and a clear of at most 8 bytes; no allocation.
#pragma once

#include <cstdint>
#include <cstring>

#include "spectral/core/frame_format.h"

// Bins of a fixed frame array: MAX_FRAME_BINS and one spare zero bin.
constexpr int FRAME_BUFFER_BINS = MAX_FRAME_BINS + 1;
// Floats of such an array (interleaved re, im).
constexpr int FRAME_BUFFER_FLOATS = 2 * FRAME_BUFFER_BINS;

// Writes the `sizeInBytes` bytes of a frame blob to `dest`: the size/8 whole
// bins from `bins` (at most MAX_FRAME_BINS are read), then the remaining 0..7
// bytes as zeros. `dest` holds at least `sizeInBytes` bytes.
inline void writeFrameBytes(void* dest, const float* bins, int32_t sizeInBytes) {
    if (sizeInBytes <= 0) return;
    int32_t whole = frameBinsForSize(sizeInBytes);
    if (whole > MAX_FRAME_BINS) whole = MAX_FRAME_BINS;
    const size_t copied = static_cast<size_t>(whole) * BYTES_PER_BIN;
    unsigned char* out = static_cast<unsigned char*>(dest);
    std::memcpy(out, bins, copied);
    std::memset(out + copied, 0, static_cast<size_t>(sizeInBytes) - copied);
}

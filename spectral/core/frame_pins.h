// Frames in and out of the frame modules' blob pins. A module reads an input
// frame through a view (bins() == 0 when its size is not a valid frame size)
// and sends its output frame from a fixed float array with a byte count of
// its choosing, usually the input's own: whole bins come from the array and
// the 0..7 trailing bytes of a valid size go out as zeros, so nothing reads
// past the module's arrays.
//
// Real-time contract: the output blob reallocates only when the byte count
// changes; everything else is a copy.
#pragma once

#include <cstdint>

#include "plugin_framework/dsp/mp_pin.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"

// The current value of a frame input, checked against the frame sizes.
inline SpectrumFrameView viewFrame(const BlobInPin& pin) {
    return SpectrumFrameView(pin.value.bytes(), pin.value.byteCount());
}

// The same with no trailing bytes allowed (isValidFrameSizeStrict): an input
// of any other size gives an invalid view.
inline SpectrumFrameView viewExactFrame(const BlobInPin& pin) {
    const int32_t size = pin.value.byteCount();
    return SpectrumFrameView(pin.value.bytes(), isValidFrameSizeStrict(size) ? size : 0);
}

// Sends `sizeInBytes` bytes of frame built from `bins` (interleaved re, im,
// at least frameBinsForSize(sizeInBytes) bins, at most MAX_FRAME_BINS read) at
// a block position (-1: the module's current one).
inline void sendFrame(BlobOutPin& pin, const float* bins, int32_t sizeInBytes, int32_t blockPosition = -1) {
    pin.value.setByteCount(sizeInBytes);
    writeFrameBytes(pin.value.bytes(), bins, sizeInBytes);
    pin.transmitValueAt(blockPosition);
}

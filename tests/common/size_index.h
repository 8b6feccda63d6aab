#pragma once
// The list values of the spectral modules' "FFT Size" and "Overlap" pins for
// a frame size and an overlap, written independently of the pack: sizes 256,
// 512, ... are values 0, 1, ...; overlaps 2, 4, 8 are values 0, 1, 2.
#include <cstdint>

namespace frame_rig {

inline int32_t sizeIndexFor(int n) {
    int32_t v = 0;
    while ((256 << v) < n) ++v;
    return v;
}
inline int32_t overlapIndexFor(int c) { return c == 2 ? 0 : c == 4 ? 1 : 2; }

}  // namespace frame_rig

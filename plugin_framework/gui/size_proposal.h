#pragma once
// The size proposal of the composited and window-owning views: each side
// clamped to 15..100 pixels.
#include <cstdint>

inline void proposeClampedSize(int32_t width, int32_t height, int32_t* out) {
    const auto clamp = [](int32_t v) { return v < 15 ? 15 : v > 100 ? 100 : v; };
    out[0] = clamp(width);
    out[1] = clamp(height);
}

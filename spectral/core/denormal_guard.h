// Guards against denormal numbers, which x86 processors handle many times
// slower than normal ones. The processor's floating-point modes (flush to
// zero, denormals are zero) belong to the host and are never changed here;
// instead, values far below audibility are replaced by exact zeros where
// they would otherwise feed arithmetic that stays in the denormal range.
//
// Real-time contract: no allocation, no lock, no state.
#pragma once

#include <cmath>
#include <cstdint>

// 600 dB under full scale: nothing at this level can ever be heard.
constexpr float TINY_LEVEL = 1.0e-30f;

// v, or exactly 0 when |v| < TINY_LEVEL.
inline float flushTiny(float v) { return std::fabs(v) < TINY_LEVEL ? 0.0f : v; }

// True when every one of `count` values is below TINY_LEVEL in magnitude
// (NaN counts as not tiny).
inline bool allTiny(const float* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (!(std::fabs(values[i]) < TINY_LEVEL)) return false;
    return true;
}

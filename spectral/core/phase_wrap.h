// wrapToUnit: a phase in turns brought into [0, 1), as the frame modules keep
// the phases they carry from frame to frame and look up in CisTable.
//
// A whole part is dropped (truncation towards zero, in float, never through a
// 32-bit integer), then 1 is added to a negative rest. Every input gives a
// value in [0, 1): a negative value so small that adding 1 rounds to 1.0
// gives 0, and a non-finite value gives 0. So -1 and 1 give 0, 2.25 gives
// 0.25, -0.25 gives 0.75 and -3.75 gives 0.25.
//
// Real-time contract: a few float operations.
#pragma once

#include <cmath>

inline float wrapToUnit(float x) {
    if (!std::isfinite(x)) return 0.0f;
    if (x < -1.0f || x >= 1.0f) x -= std::trunc(x);
    if (x < 0.0f) x += 1.0f;
    return x < 1.0f ? x : 0.0f;  // -1e-9 + 1 rounds to exactly 1.0
}

// The millisecond clock of the analysers' refresh limit: monotonic (wall
// time, not processor time), counting from the library's load, wrapping at
// 2^32 ms. Elapsed times are differences of readings in unsigned 32-bit,
// read as signed.
//
// Tests drive it: the Linux builds export QSM_SetAnalyzerClock (absent from
// the DLL), which installs a function giving the reading, or restores the
// real clock when given null.
#pragma once

#include <cstdint>

using AnalyzerClockFunction = uint32_t (*)();

uint32_t analyzerClockMs();

// Milliseconds from `since` to `now`, wrapped to 32 bits and read as signed.
inline int32_t analyzerElapsedMs(uint32_t now, uint32_t since) {
    return static_cast<int32_t>(now - since);
}

// The millisecond clock of the analysers' refresh limit: monotonic (wall
// time, not processor time), counting from the library's load, wrapping at
// 2^32 ms. Elapsed times are differences of readings in unsigned 32-bit, so
// they stay right across the wrap for any span under 2^32 ms (49.7 days).
//
// Tests drive it: the Linux builds export QSM_SetAnalyzerClock (absent from
// the DLL), which installs a function giving the reading, or restores the
// real clock when given null. The DLL reads kernel32's GetTickCount, which
// the stand-in host's PE loader lets a test drive the same way.
#pragma once

#include <cstdint>

using AnalyzerClockFunction = uint32_t (*)();

uint32_t analyzerClockMs();

// Milliseconds from `since` to `now`, modulo 2^32 (never negative).
inline uint32_t analyzerElapsedMs(uint32_t now, uint32_t since) { return now - since; }

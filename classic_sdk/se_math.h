// Numeric helpers shared by the classic modules.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Float-to-int conversion of host values (pin values, audio samples): NaN
// gives 0, values beyond the int range clamp to its ends, everything else
// truncates toward zero. Every float-to-int conversion of a value that came
// from the host goes through here, so no conversion is undefined.
inline std::int32_t seSaturatingInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Pitch in host units (a value p stands for 10p volts, 1 V per octave,
// 5 V = 440 Hz) to a frequency in Hz, computed in double precision.
inline double sePitchToHz(double p) { return 440.0 * std::pow(2.0, 10.0 * p - 5.0); }

// Values below 1e-30 in magnitude (600 dB under full scale) become exactly
// 0, so that arithmetic on a denormal-level input never runs through
// denormal numbers, which are many times slower on x86. The processor's
// floating-point modes belong to the host and are never changed.
inline float seFlushTiny(float v) { return std::fabs(v) < 1.0e-30f ? 0.0f : v; }

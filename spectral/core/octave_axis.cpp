/*
 * Derives an octave axis's constants once from its clamped octave count; the two free functions
 * build a fresh axis per call, repeating two exp2 calls and three divisions each time.
 */
#include "spectral/core/octave_axis.h"

#include <cmath>

// With 10 octaves kept by clampOctaves, slope_ is 1024 * 0.05 = 51.2 and threshold_ is 2^-9.
OctaveAxis::OctaveAxis(int32_t octaves)
    : octaves_(static_cast<float>(clampOctaves(octaves))),
      inverseOctaves_(1.0f / octaves_),
      slope_(exp2Of(octaves_) * (0.5f / octaves_)),
      inverseSlope_(1.0f / slope_),
      threshold_(exp2Of(1.0f - octaves_)) {}

float OctaveAxis::log2Of(float value) { return std::log2(value); }
float OctaveAxis::exp2Of(float value) { return std::exp2(value); }

float octaveAxisPosition(float fraction, int32_t octaves) { return OctaveAxis(octaves).position(fraction); }
float octaveAxisFraction(float position, int32_t octaves) { return OctaveAxis(octaves).fraction(position); }

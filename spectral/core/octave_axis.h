// OctaveAxis: the frequency axis of the curve modules. A frequency given as a
// fraction a of the Nyquist frequency (0..1) sits at a position p (0..1).
// With n octaves the top n - 1 octaves below Nyquist share the positions
// 1/n..1 logarithmically, one octave per 1/n, and the part from 0 Hz up to
// 2^(1 - n) of Nyquist is linear over 0..1/n; both pieces meet at p = 1/n:
//   p = 1 + log2(a)/n        for a > 2^(1 - n)
//   p = a * 2^(n - 1)/n      below.
// With n = 1 the whole axis is linear (p = a).
//
// n is kept to 1..MAX_OCTAVES: from 128 octaves on 2^n is not finite in
// float and the linear part would have an infinite slope.
//
// Real-time contract: an axis is five floats, built on the stack where a curve
// is evaluated; nothing allocates. Construction costs two exp2f, a lookup one
// log2f or exp2f.
#pragma once

#include <cstdint>

constexpr int32_t MAX_OCTAVES = 127;

// An octave count as the axis takes it: below 1 gives 1, above 127 gives 127.
constexpr int32_t clampOctaves(int32_t octaves) {
    return octaves < 1 ? 1 : (octaves > MAX_OCTAVES ? MAX_OCTAVES : octaves);
}

class OctaveAxis {
public:
    explicit OctaveAxis(int32_t octaves);

    // Position of the fraction a of the Nyquist frequency.
    float position(float fraction) const {
        return fraction > threshold_ ? 1.0f + log2Of(fraction) * inverseOctaves_ : fraction * slope_;
    }
    // Fraction of the Nyquist frequency at position p.
    float fraction(float position) const {
        return position > inverseOctaves_ ? exp2Of((position - 1.0f) * octaves_) : position * inverseSlope_;
    }

    float octaves() const { return octaves_; }

private:
    static float log2Of(float value);
    static float exp2Of(float value);

    float octaves_;         // n
    float inverseOctaves_;  // 1/n: the position of the join
    float slope_;           // 2^n * (0.5/n): positions per unit of a below the join
    float inverseSlope_;    // 1/slope
    float threshold_;       // 2^(1 - n): the fraction at the join
};

float octaveAxisPosition(float fraction, int32_t octaves);
float octaveAxisFraction(float position, int32_t octaves);

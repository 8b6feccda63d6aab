// CisTable: unit phasors over one turn, for the phase rotations of the frame
// modules, looked up by a phase in turns with linear interpolation.
//
// Real-time contract: the table is built once while the library loads
// (dsp_tables.cpp) and only read afterwards; a lookup of a phase in [0, 1) is
// inline, a few loads and multiplies; none allocates, locks or calls a
// trigonometric function.
#pragma once

constexpr unsigned CIS_TABLE_SIZE = 16384;

// A complex value (re, im): for a lookup result, (cos, sin) of the phase.
struct Phasor {
    float re;
    float im;
};

// Complex product a * b (re = a.re b.re - a.im b.im, im = a.re b.im + a.im b.re).
inline Phasor multiply(Phasor a, Phasor b) {
    return Phasor{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// The table as 2 * CIS_TABLE_SIZE floats: entry i is (cos a, sin a) at the
// angle a = i * 2*pi/16384. One more entry follows it, a copy of entry 0, so
// that the last interval interpolates without a wrap.
const float* cisTable();

namespace cis_detail {
// The entries behind cisTable(), filled while the library loads (before any
// module exists); read them through cisTable() anywhere that may run earlier.
extern float entries[2 * (CIS_TABLE_SIZE + 1)];
// cisLookup() of a phase outside [0, 1).
Phasor lookupOutOfRange(float phase);
}  // namespace cis_detail

// (cos 2*pi*phase, sin 2*pi*phase) for a phase in turns, interpolated
// linearly between neighbouring entries (the last entry interpolates towards
// entry 0). Callers bring the phase into [0, 1); a phase outside it still
// reads inside the table, its index taken modulo the table size (so exactly
// 1.0 reads entry 0), and a phase that is not finite reads entry 0.
inline Phasor cisLookup(float phase) {
    const float t = phase * static_cast<float>(CIS_TABLE_SIZE);
    if (!(t >= 0.0f && t < static_cast<float>(CIS_TABLE_SIZE))) return cis_detail::lookupOutOfRange(phase);
    const unsigned i = static_cast<unsigned>(t);
    const float g = t - static_cast<float>(i);
    const float h = 1.0f - g;
    const float* e = cis_detail::entries + 2 * i;
    return Phasor{h * e[0] + g * e[2], h * e[1] + g * e[3]};
}

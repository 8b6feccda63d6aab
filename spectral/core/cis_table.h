// CisTable: unit phasors over one turn, for the phase rotations of the frame
// modules, looked up by a phase in turns with linear interpolation.
//
// Real-time contract: the table is built once while the library loads
// (dsp_tables.cpp) and only read afterwards; a lookup is a few loads and
// multiplies, never allocates, locks or calls a trigonometric function.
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
// angle a = i * 2*pi/16384.
const float* cisTable();

// (cos 2*pi*phase, sin 2*pi*phase) for a phase in turns, interpolated
// linearly between neighbouring entries (the last entry interpolates towards
// entry 0). Callers bring the phase into [0, 1); a phase outside it still
// reads inside the table, its index taken modulo the table size (so exactly
// 1.0 reads entry 0), and a phase that is not finite reads entry 0.
Phasor cisLookup(float phase);

// The two level tables: a linear amplitude (1.0 = full scale) to a display
// position on a 70 dB logarithmic scale and back. Position p and amplitude x
// are related by p = 1 + log10(x) * 2/7 (position 1 is full scale, one unit is
// 70 dB); below x = 0.001 (-60 dB, position 1/7) the mapping is linear,
// p = x * 1000/7, so position 0 is silence.
//
// Real-time contract: built once while the library loads (dsp_tables.cpp)
// and only read afterwards; a lookup is two loads and a blend, never a
// logarithm or a power, and never allocates or locks.
#pragma once

// Entries per table; the abscissa runs from 0 to 2 in steps of 1/65535.5.
constexpr unsigned LEVEL_TABLE_SIZE = 131072;
constexpr float LEVEL_TABLE_SCALE = 65535.5f;

// LevelToPositionTable: entry i is the position of amplitude i/65535.5.
const float* levelToPositionTable();
// PositionToLevelTable: entry i is the amplitude of position i/65535.5.
const float* positionToLevelTable();

// Linear interpolation in a level table: the value is clamped to [0, 2]
// (NaN counts as 0), t = value * 65535.5, and the entries around t are blended.
float levelTableLookup(const float* table, float value);

// Amplitude to display position (positions 0 to about 1.086 for 0..2).
float levelToPosition(float amplitude);
// Display position to amplitude (amplitudes 0 to about 3162 for 0..2).
float positionToLevel(float position);

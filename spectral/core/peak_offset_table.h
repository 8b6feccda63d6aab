// PeakOffsetTable: the correction that turns the plain three-point parabolic
// estimate of a peak's position, taken on the magnitudes of a Hann-windowed
// frame, into the true offset of the sinusoid.
//
// Entry i is the offset x (in bins, -0.5..0.5) of a sinusoid whose parabolic
// estimate 0.5 (L - R) / (L + R - 2C) on the Hann response magnitudes
// L = H(1 + x), C = H(x), R = H(1 - x) equals the abscissa
// a_i = (i - 8191.5) / 16383. H(y) = sin(pi y) / (pi y (1 - y^2)). The table
// rises strictly from exactly -0.5 to exactly 0.5.
//
// Real-time contract: computed once while the library loads (dsp_tables.cpp)
// from the estimate's closed-form inverse (a fraction of a millisecond), then
// only read.
#pragma once

constexpr int PEAK_OFFSET_TABLE_SIZE = 16384;

const float* peakOffsetTable();

// The offset of a peak whose parabolic estimate on the Hann response is a,
// |a| <= 0.5 (double precision).
double hannOffsetForEstimate(double a);

// Fills PEAK_OFFSET_TABLE_SIZE entries (the load-time build).
void buildPeakOffsetTable(float* table);

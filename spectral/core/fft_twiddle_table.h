// FftTwiddleTable: the twiddle factors of the transforms in fft.h.
//
// Real-time contract: built once while the library loads (dsp_tables.cpp),
// read-only afterwards; reading it never allocates or locks.
#pragma once

// 16385 (cos, sin) pairs, entry i at the angle i * 2*pi/32768, i = 0..16384
// (a quarter turn and one entry more: the real transform's split pass of the
// largest size reads entry 8192 at step 1, the complex passes up to 16382).
constexpr unsigned FFT_TWIDDLE_COUNT = 16385;

// The table as 2 * FFT_TWIDDLE_COUNT floats, cosine first in each pair.
const float* fftTwiddleTable();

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

// The same floats laid out by butterfly stage for the vector passes, which
// load four or eight consecutive offsets at once: the stage joining
// transforms of `half` values (a power of two from FFT_STAGE_MIN_HALF to
// FFT_STAGE_MAX_HALF) twiddles offset m = 0..half-1 by table entry
// m * (16384 / half). The returned pointer is at the `half` cosines of those
// entries, followed by their `half` sines; the table of the next stage
// (2 * half) follows directly, at the returned pointer + 2 * half.
constexpr unsigned FFT_STAGE_MIN_HALF = 4;
constexpr unsigned FFT_STAGE_MAX_HALF = 8192;
const float* fftStageTwiddles(unsigned half);

// The FFT's AVX kernels (fft_avx.cpp), for fft.cpp's dispatch only: call
// them only when cpuRunsAvx() (cpu_features.h) is true. Same real-time
// contract as fft.h: in place, no allocation, no lock, no state.
#pragma once

#include "spectral/core/simd_support.h"

namespace fft_detail {

// The smallest count complexFftAvx() takes (one 8 x 8 tile of its bit reversal).
constexpr unsigned AVX_FFT_MIN_COUNT = 64;

// The complex transform of `count` interleaved values (a power of two from
// AVX_FFT_MIN_COUNT to 16384), direction -1 when `inverse`, else 1, as complexFft().
void complexFftAvx(float* buffer, unsigned count, bool inverse, const float* twiddles);

// The real transform's split (forward) and merge (inverse) loops over the
// pairs (i, half - i), eight at a time from i = 1 up to the middle pair, for
// `half` up to FFT_STAGE_MAX_HALF (their twiddles are that stage's); each
// returns the first i left for the caller's scalar loop.
unsigned splitPassAvx(float* buffer, unsigned half, float scaleFactor);
unsigned mergePassAvx(float* buffer, unsigned half);

}  // namespace fft_detail

// The fractional kernels' AVX loops (shift_kernel_avx.cpp), for
// shift_kernel.cpp, peak_model.cpp and tap_placement.h only: call them only
// when cpuRunsAvx() (cpu_features.h) is true. Each does, lane by lane, the
// float operations of the SSE2 loop beside its caller, eight lanes at a
// time, and sums in the same order, so both paths give the same bits.
// Same real-time contract as shift_kernel.h: no allocation, lock or state.
#pragma once

#include <cstdint>

#include "spectral/core/cis_table.h"
#include "spectral/core/cpu_features.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__i386__) || defined(__x86_64__))
#define QSM_KERNEL_HAS_AVX 1
#else
#define QSM_KERNEL_HAS_AVX 1
#endif

namespace kernel_detail {

// u[j] = s / ((d[j] + x) pi) * window[j] for j < SHIFT_KERNEL_PADDED_TAPS,
// d = SHIFT_KERNEL_DISTANCE; returns the alternating sum of the u[j] (+ at
// even j) gathered in eight lanes (lane j mod 8, in tap order), then lane l
// plus lane l + 4, then (0 + 1) + (2 + 3).
float shiftTapsAvx(float* u, float x, float s, const float* window);

// g[j] = s / ((((1 - d[j]) - x) ((1 + d[j]) + x)) (d[j] + x) pi) for
// j < SHIFT_KERNEL_PADDED_TAPS.
void hannTapsAvx(float* g, float x, float s);

// storeScaledTaps() (shift_kernel.h).
void storeScaledTapsAvx(Phasor* taps, const float* u, float re, float im, float scale);

// out[2j], out[2j + 1] += taps[j] * v for j < count (tap_placement.h).
void addComplexTapsAvx(float* out, const Phasor* taps, int32_t count, Phasor v);

// cpuRunsAvx(), read once while the library loads: one load per call. False
// before that (the SSE2 loops then run, with the same results).
extern const bool runsAvx;
inline bool kernelsRunAvx() { return QSM_KERNEL_HAS_AVX && runsAvx; }

}  // namespace kernel_detail

// The kernels' tap loops (kernel_tap_loops.h) on eight floats per register
// (kernel_tap_loops_avx.cpp), for kernel_taps.h only: call them only when
// kernelsRunAvx() is true. Same real-time contract as kernel_tap_loops.h.
#pragma once

#include <cstdint>

#include "spectral/core/cis_table.h"
#include "spectral/core/simd_support.h"

namespace kernel_detail {

#if QSM_SIMD_AVX
// KernelTapLoops<simd::Avx>'s shiftTaps, hannTaps, storeScaledTaps and
// addComplexTaps.
float shiftTapsAvx(float* u, float x, float s, const float* window);
void hannTapsAvx(float* g, float x, float s);
void storeScaledTapsAvx(Phasor* taps, const float* u, float re, float im, float scale);
void addComplexTapsAvx(float* out, const Phasor* taps, int32_t count, Phasor v);

// cpuRunsAvx(), read once while the library loads: one load per call. False
// before that (the build's other loops then run, with the same results).
extern const bool runsAvx;
inline bool kernelsRunAvx() { return runsAvx; }
#else
inline bool kernelsRunAvx() { return false; }
#endif

}  // namespace kernel_detail

// The kernels' tap loops (kernel_tap_loops.h) on the widest vectors that
// run: AVX where the processor reports it (kernel_tap_loops_avx.cpp), else
// the build's own loops, SSE2 where it targets SSE2 and plain floats
// elsewhere, inlined into the caller. Every path gives the same floats.
//
// Real-time contract: no allocation, no lock, no state; one load of the
// load-time AVX answer per call.
#pragma once

#include <cstdint>

#include "spectral/core/cis_table.h"
#include "spectral/core/kernel_tap_loops_avx.h"
#include "spectral/core/shift_kernel.h"
#include "spectral/core/simd_support.h"
#include "spectral/core/kernel_tap_loops.h"

namespace kernel_detail {

using BuildTapLoops = KernelTapLoops<simd::Build>;

// KernelTapLoops::shiftTaps.
inline float shiftTaps(float* u, float x, float s, const float* window) {
#if QSM_SIMD_AVX
    if (kernelsRunAvx()) return shiftTapsAvx(u, x, s, window);
#endif
    return BuildTapLoops::shiftTaps(u, x, s, window);
}

// KernelTapLoops::hannTaps.
inline void hannTaps(float* g, float x, float s) {
#if QSM_SIMD_AVX
    if (kernelsRunAvx()) return hannTapsAvx(g, x, s);
#endif
    BuildTapLoops::hannTaps(g, x, s);
}

}  // namespace kernel_detail

// taps[j] = (re u[j] scale, im u[j] scale) for j < SHIFT_KERNEL_TAPS; u holds
// SHIFT_KERNEL_PADDED_TAPS floats. The last step of ShiftKernel::setOffset()
// and fillHannPeakKernel() (scale 1).
inline void storeScaledTaps(Phasor* taps, const float* u, float re, float im, float scale) {
#if QSM_SIMD_AVX
    if (kernel_detail::kernelsRunAvx()) return kernel_detail::storeScaledTapsAvx(taps, u, re, im, scale);
#endif
    kernel_detail::BuildTapLoops::storeScaledTaps(taps, u, re, im, scale);
}

// out[2j], out[2j + 1] += taps[j] * v for j < count: each product is
// multiply()'s (cis_table.h), each sum rounded on its own. Runs shorter than
// eight taps stay in the caller's loop.
inline void addComplexTaps(float* out, const Phasor* taps, int32_t count, Phasor v) {
#if QSM_SIMD_AVX
    if (count >= 8 && kernel_detail::kernelsRunAvx()) return kernel_detail::addComplexTapsAvx(out, taps, count, v);
#endif
    kernel_detail::BuildTapLoops::addComplexTaps(out, taps, count, v);
}

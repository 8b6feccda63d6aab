// The kernels' tap loops on AVX registers: KernelTapLoops (kernel_tap_loops.h)
// instantiated for simd::Avx, and nothing else. Only this code is compiled
// for AVX (QSM_BEGIN_AVX_CODE after every other include); its callers check
// the processor first.

#include "spectral/core/kernel_tap_loops_avx.h"

#include "spectral/core/cpu_features.h"

#if QSM_SIMD_AVX

#include <immintrin.h>

#include <cstdint>

#include "spectral/core/cis_table.h"
#include "spectral/core/shift_kernel.h"

const bool kernel_detail::runsAvx = cpuRunsAvx();

QSM_BEGIN_AVX_CODE

#include "spectral/core/kernel_tap_loops.h"
#include "spectral/core/simd_avx.h"

namespace kernel_detail {

using AvxTapLoops = KernelTapLoops<simd::Avx>;

float shiftTapsAvx(float* u, float x, float s, const float* window) {
    return AvxTapLoops::shiftTaps(u, x, s, window);
}

void hannTapsAvx(float* g, float x, float s) { AvxTapLoops::hannTaps(g, x, s); }

void storeScaledTapsAvx(Phasor* taps, const float* u, float re, float im, float scale) {
    AvxTapLoops::storeScaledTaps(taps, u, re, im, scale);
}

void addComplexTapsAvx(float* out, const Phasor* taps, int32_t count, Phasor v) {
    AvxTapLoops::addComplexTaps(out, taps, count, v);
}

}  // namespace kernel_detail

QSM_END_AVX_CODE

#endif  // QSM_SIMD_AVX

// The transforms' AVX kernels: the vector passes of fft_passes.h on eight
// floats per register, used by fft.cpp only when the processor and the
// operating system report AVX.
//
// This file's code is compiled for AVX, between QSM_BEGIN_AVX_CODE and
// QSM_END_AVX_CODE (simd_support.h), placed after every other include: the
// rest of the library stays SSE2 code that runs on any processor the DLL may
// meet, and nothing shared with other files is compiled here with AVX
// instructions. Between them come only simd_avx.h (the AVX vector type) and
// fft_passes.h, whose functions are all members of a class template
// instantiated here for that type alone, and the three entry points, which
// nothing calls before checking the processor.

#include "spectral/core/fft_avx.h"

#if QSM_SIMD_AVX

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "spectral/core/fft_twiddle_table.h"

// Everything below is compiled for AVX; only callers that found AVX by CPUID reach it.
QSM_BEGIN_AVX_CODE

#include "spectral/core/fft_passes.h"
#include "spectral/core/simd_avx.h"

namespace fft_detail {

using AvxFft = VectorFft<simd::Avx>;
static_assert(AvxFft::kMinCount == AVX_FFT_MIN_COUNT, "one tile of the bit reversal");

void complexFftAvx(float* buffer, unsigned count, bool inverse, const float* twiddles) {
    AvxFft::complexFft(buffer, count, inverse, twiddles);
}

unsigned splitPassAvx(float* buffer, unsigned half, float scaleFactor) {
    return AvxFft::splitPass(buffer, half, scaleFactor);
}

unsigned mergePassAvx(float* buffer, unsigned half) { return AvxFft::mergePass(buffer, half); }

}  // namespace fft_detail

QSM_END_AVX_CODE

#endif  // QSM_SIMD_AVX

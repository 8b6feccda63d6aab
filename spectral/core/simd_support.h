// Which vector code this build compiles, and how a file marks its AVX code:
// the one place that decides; every other file asks these macros.
//
// QSM_SIMD_SSE2 is 1 where SSE2 is the target (every x86 build here: x86-64,
// and 32-bit with -msse2): the SSE2 loops are then the plain build's code.
// simd::Build is the build's own vector type for loops written once over the
// vector traits: simd::Sse2 (simd_sse2.h) there, else simd::Scalar
// (simd_scalar.h). Include this header above any AVX target pragma, never
// below one (simd_sse2.h must not be compiled for AVX).
//
// QSM_SIMD_AVX is 1 where the compiler (GCC or Clang on x86) can compile
// single functions for AVX: such code sits in files of its own, between
// QSM_BEGIN_AVX_CODE and QSM_END_AVX_CODE, placed after every include but
// the ones that file compiles for AVX, and runs only after cpuRunsAvx()
// (cpu_features.h) said yes. FMA stays off there: every product and sum is
// rounded on its own, as on the other paths.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QSM_SIMD_SSE2 1
#else
#define QSM_SIMD_SSE2 0
#endif

#if QSM_SIMD_SSE2
#include "spectral/core/simd_sse2.h"
namespace simd {
using Build = Sse2;
}
#else
#include "spectral/core/simd_scalar.h"
namespace simd {
using Build = Scalar;
}
#endif

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__i386__) || defined(__x86_64__))
#define QSM_SIMD_AVX 1
#else
#define QSM_SIMD_AVX 0
#endif

#if defined(__clang__)
#define QSM_BEGIN_AVX_CODE \
    _Pragma("clang attribute push(__attribute__((target(\"avx\"))), apply_to = function)")
#define QSM_END_AVX_CODE _Pragma("clang attribute pop")
#else
#define QSM_BEGIN_AVX_CODE _Pragma("GCC push_options") _Pragma("GCC target(\"avx\")")
#define QSM_END_AVX_CODE _Pragma("GCC pop_options")
#endif

// Element-wise operations on float arrays, four at a time with SSE2 where
// the build has it. Each element gets exactly the plain loop's float
// operations (a product rounded, then a sum rounded; no fused multiply-add),
// so results equal the plain loop's.
//
// Real-time contract: no allocation, no lock, no state.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QSM_VECTOR_OPS_SSE2 1
#include <emmintrin.h>
#endif

// dest[i] += src[i] * scale for i < count.
inline void addScaled(float* dest, const float* src, float scale, int32_t count) {
    int32_t i = 0;
#ifdef QSM_VECTOR_OPS_SSE2
    const __m128 s = _mm_set1_ps(scale);
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(dest + i, _mm_add_ps(_mm_loadu_ps(dest + i), _mm_mul_ps(_mm_loadu_ps(src + i), s)));
#endif
    for (; i < count; ++i) dest[i] += src[i] * scale;
}

// dest[i] += a[i] * b[i] for i < count.
inline void addProduct(float* dest, const float* a, const float* b, int32_t count) {
    int32_t i = 0;
#ifdef QSM_VECTOR_OPS_SSE2
    for (; i + 4 <= count; i += 4)
        _mm_storeu_ps(dest + i,
                      _mm_add_ps(_mm_loadu_ps(dest + i), _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i))));
#endif
    for (; i < count; ++i) dest[i] += a[i] * b[i];
}

// dest[i] = a[i] * b[i] for i < count.
inline void storeProduct(float* dest, const float* a, const float* b, int32_t count) {
    int32_t i = 0;
#ifdef QSM_VECTOR_OPS_SSE2
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(dest + i, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
#endif
    for (; i < count; ++i) dest[i] = a[i] * b[i];
}

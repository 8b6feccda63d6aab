// Element-wise operations on float arrays, four at a time with SSE2 where
// the build has it. Each element gets exactly the plain loop's float
// operations (a product rounded, then a sum rounded; no fused multiply-add),
// so results equal the plain loop's.
//
// Real-time contract: no allocation, no lock, no state.
#pragma once

#include <cstdint>

#include "spectral/core/simd_support.h"
#if QSM_SIMD_SSE2
#include "spectral/core/simd_sse2.h"
#endif

// dest[i] += src[i] * scale for i < count.
inline void addScaled(float* dest, const float* src, float scale, int32_t count) {
    int32_t i = 0;
#if QSM_SIMD_SSE2
    using V = simd::Sse2;
    const V::Vec s = V::broadcast(scale);
    for (; i + 4 <= count; i += 4) V::store(dest + i, V::add(V::load(dest + i), V::mul(V::load(src + i), s)));
#endif
    for (; i < count; ++i) dest[i] += src[i] * scale;
}

// dest[i] += a[i] * b[i] for i < count.
inline void addProduct(float* dest, const float* a, const float* b, int32_t count) {
    int32_t i = 0;
#if QSM_SIMD_SSE2
    using V = simd::Sse2;
    for (; i + 4 <= count; i += 4) V::store(dest + i, V::add(V::load(dest + i), V::mul(V::load(a + i), V::load(b + i))));
#endif
    for (; i < count; ++i) dest[i] += a[i] * b[i];
}

// dest[i] = a[i] * b[i] for i < count.
inline void storeProduct(float* dest, const float* a, const float* b, int32_t count) {
    int32_t i = 0;
#if QSM_SIMD_SSE2
    using V = simd::Sse2;
    for (; i + 4 <= count; i += 4) V::store(dest + i, V::mul(V::load(a + i), V::load(b + i)));
#endif
    for (; i < count; ++i) dest[i] = a[i] * b[i];
}

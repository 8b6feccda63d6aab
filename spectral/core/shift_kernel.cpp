#include "spectral/core/shift_kernel.h"

#include <algorithm>
#include <cmath>

#include "spectral/core/shift_kernel_avx.h"
#include "spectral/core/vector_ops.h"

const float SHIFT_KERNEL_DISTANCE[SHIFT_KERNEL_PADDED_TAPS] = {
    16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3,
    -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15, -16, -17, -18, -19, -20, -21, -22, -23};

namespace {
constexpr float PI_F = SHIFT_KERNEL_PI;

// u[j] = s / ((16 - j + x) pi) * window[j] (the padding taps come out 0:
// their window is 0); returns the alternating sum of the u[j] (+ at even j),
// gathered in eight lanes (lane j mod 8, in tap order), then lane l plus
// lane l + 4, then (0 + 1) + (2 + 3): the order of every path.
float computeTaps(float* u, float x, float s, const float* window) {
#if QSM_KERNEL_HAS_AVX
    if (kernel_detail::kernelsRunAvx()) return kernel_detail::shiftTapsAvx(u, x, s, window);
#endif
    float part[4];
#ifdef QSM_VECTOR_OPS_SSE2
    const __m128 xv = _mm_set1_ps(x);
    const __m128 sv = _mm_set1_ps(s);
    const __m128 pi = _mm_set1_ps(PI_F);
    const __m128 sign = _mm_setr_ps(1.0f, -1.0f, 1.0f, -1.0f);
    __m128 low = _mm_setzero_ps();
    __m128 high = _mm_setzero_ps();
    for (int j = 0; j < SHIFT_KERNEL_PADDED_TAPS; j += 8) {
        const __m128 d0 = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(SHIFT_KERNEL_DISTANCE + j), xv), pi);
        const __m128 d1 = _mm_mul_ps(_mm_add_ps(_mm_loadu_ps(SHIFT_KERNEL_DISTANCE + j + 4), xv), pi);
        const __m128 u0 = _mm_mul_ps(_mm_div_ps(sv, d0), _mm_loadu_ps(window + j));
        const __m128 u1 = _mm_mul_ps(_mm_div_ps(sv, d1), _mm_loadu_ps(window + j + 4));
        _mm_storeu_ps(u + j, u0);
        _mm_storeu_ps(u + j + 4, u1);
        low = _mm_add_ps(low, _mm_mul_ps(sign, u0));
        high = _mm_add_ps(high, _mm_mul_ps(sign, u1));
    }
    _mm_storeu_ps(part, _mm_add_ps(low, high));
#else
    float lanes[8] = {};
    for (int j = 0; j < SHIFT_KERNEL_PADDED_TAPS; ++j) {
        const float d = (SHIFT_KERNEL_DISTANCE[j] + x) * PI_F;
        u[j] = s / d * window[j];
        lanes[j % 8] += (j % 2 == 0) ? u[j] : -u[j];
    }
    for (int l = 0; l < 4; ++l) part[l] = lanes[l] + lanes[l + 4];
#endif
    return (part[0] + part[1]) + (part[2] + part[3]);
}

}  // namespace

void storeScaledTaps(Phasor* taps, const float* u, float re, float im, float scale) {
#if QSM_KERNEL_HAS_AVX
    if (kernel_detail::kernelsRunAvx()) {
        kernel_detail::storeScaledTapsAvx(taps, u, re, im, scale);
        return;
    }
#endif
    int j = 0;
#ifdef QSM_VECTOR_OPS_SSE2
    const __m128 rv = _mm_set1_ps(re);
    const __m128 iv = _mm_set1_ps(im);
    const __m128 sv = _mm_set1_ps(scale);
    float* out = &taps[0].re;
    for (; j + 4 <= SHIFT_KERNEL_TAPS; j += 4) {
        const __m128 uj = _mm_loadu_ps(u + j);
        const __m128 r = _mm_mul_ps(_mm_mul_ps(rv, uj), sv);
        const __m128 i = _mm_mul_ps(_mm_mul_ps(iv, uj), sv);
        _mm_storeu_ps(out + 2 * j, _mm_unpacklo_ps(r, i));
        _mm_storeu_ps(out + 2 * j + 4, _mm_unpackhi_ps(r, i));
    }
#endif
    for (; j < SHIFT_KERNEL_TAPS; ++j) taps[j] = Phasor{re * u[j] * scale, im * u[j] * scale};
}

ShiftKernel::ShiftKernel() {
    for (int i = 0; i < SHIFT_KERNEL_TAPS; ++i) {
        // i * pi/16 - pi: a raised cosine over the taps, scaled to a peak of
        // 1.0220035 and clipped at 1.0.
        const float a = static_cast<float>(i) * 2.0f * 0.09817477f - PI_F;
        window_[i] = std::min(1.0f, (std::cos(a) + 1.0f) * 0.51100177f);
    }
    for (int i = SHIFT_KERNEL_TAPS; i < SHIFT_KERNEL_PADDED_TAPS; ++i) window_[i] = 0.0f;
    setUnitImpulse();
}

void ShiftKernel::setUnitImpulse() {
    for (Phasor& t : taps_) t = Phasor{0.0f, 0.0f};
    taps_[SHIFT_KERNEL_CENTRE] = Phasor{1.0f, 0.0f};
}

void ShiftKernel::setOffset(float x) {
    if (!std::isfinite(x)) {
        setUnitImpulse();
        return;
    }
    if (x <= -1.0f || x >= 1.0f) x -= std::trunc(x);
    // The move's phase in turns: half a turn per bin (33 taps put an even
    // count on each side of the centre, so no extra half turn).
    float phase = x * 0.5f;
    if (phase < 0.0f) phase += 1.0f;
    if (x == 0.0f || !(phase < 1.0f)) {
        setUnitImpulse();
        return;
    }
    const Phasor cs = cisLookup(phase);
    // Each denominator pi (16 + x - j) is formed from its whole part and x,
    // not by stepping down from (16 + x) pi, so the taps next to the centre
    // keep their precision for small x. The unnormalised taps u_j come four
    // or eight at a time.
    float u[SHIFT_KERNEL_PADDED_TAPS];
    const float sum = computeTaps(u, x, cs.im, window_);
    const float scale = 1.0f / sum;
    if (!std::isfinite(scale)) {  // a sine too small to carry the taps
        setUnitImpulse();
        return;
    }
    storeScaledTaps(taps_, u, cs.re, cs.im, scale);
}

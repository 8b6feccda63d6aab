#include "spectral/core/shift_kernel.h"

#include <algorithm>
#include <cmath>

#include "spectral/core/kernel_taps.h"

const float SHIFT_KERNEL_DISTANCE[SHIFT_KERNEL_PADDED_TAPS] = {
    16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3,
    -4, -5, -6, -7, -8, -9, -10, -11, -12, -13, -14, -15, -16, -17, -18, -19, -20, -21, -22, -23};

ShiftKernel::ShiftKernel() {
    for (int i = 0; i < SHIFT_KERNEL_TAPS; ++i) {
        // i * pi/16 - pi: a raised cosine over the taps, scaled to a peak of
        // 1.0220035 and clipped at 1.0.
        const float a = static_cast<float>(i) * 2.0f * 0.09817477f - SHIFT_KERNEL_PI;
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
    // keep their precision for small x. The unnormalised taps u_j come a
    // vector at a time.
    float u[SHIFT_KERNEL_PADDED_TAPS];
    const float sum = kernel_detail::shiftTaps(u, x, cs.im, window_);
    const float scale = 1.0f / sum;
    if (!std::isfinite(scale)) {  // a sine too small to carry the taps
        setUnitImpulse();
        return;
    }
    storeScaledTaps(taps_, u, cs.re, cs.im, scale);
}

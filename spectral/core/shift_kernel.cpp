#include "spectral/core/shift_kernel.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float PI_F = 3.1415927f;
}

ShiftKernel::ShiftKernel() {
    for (int i = 0; i < SHIFT_KERNEL_TAPS; ++i) {
        // i * pi/16 - pi: a raised cosine over the taps, scaled to a peak of
        // 1.0220035 and clipped at 1.0.
        const float a = static_cast<float>(i) * 2.0f * 0.09817477f - PI_F;
        window_[i] = std::min(1.0f, (std::cos(a) + 1.0f) * 0.51100177f);
    }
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
    // keep their precision for small x.
    float sum = 0.0f;
    float sign = 1.0f;
    for (int j = 0; j < SHIFT_KERNEL_TAPS; ++j) {
        const float d = (static_cast<float>(SHIFT_KERNEL_CENTRE - j) + x) * PI_F;
        const float u = cs.im / d * window_[j];
        taps_[j] = Phasor{cs.re * u, cs.im * u};
        sum += sign * u;
        sign = -sign;
    }
    const float scale = 1.0f / sum;
    if (!std::isfinite(scale)) {  // a sine too small to carry the taps
        setUnitImpulse();
        return;
    }
    for (Phasor& t : taps_) {
        t.re *= scale;
        t.im *= scale;
    }
}

// ShiftKernel: the 33-tap complex kernel with which the frame modules move
// spectral content by a fraction of a bin. To move one bin's content to the
// position t + x (t a whole bin, x a fraction), the content is multiplied by
// each tap and added into the 33 bins centred on t: tap j lands on bin
// t - 16 + j. setOffset() fills the taps with a tapered, normalised sinc that
// carries the phase of the move; the peak modules fill the same taps with the
// Hann peak shape instead (fillHannPeakKernel, peak_model.h).
//
// wrapToUnit() (phase_wrap.h), the phase wrap into [0, 1) turns that goes
// with it, comes with this header.
//
// Real-time contract: taps and taper are fixed arrays inside the object; the
// taper is computed by the constructor, setOffset() is 33 divisions (a
// vector at a time, kernel_taps.h) and one table lookup and never allocates,
// locks or calls a trigonometric function.
#pragma once

#include <cstdint>

#include "spectral/core/cis_table.h"
#include "spectral/core/phase_wrap.h"

constexpr int SHIFT_KERNEL_TAPS = 33;
// Tap index that lands on the target bin itself.
constexpr int SHIFT_KERNEL_CENTRE = SHIFT_KERNEL_TAPS / 2;
// The taps rounded up to whole groups of eight, for the vector loops that
// compute them (taps past the last come out 0 or are not used).
constexpr int SHIFT_KERNEL_PADDED_TAPS = (SHIFT_KERNEL_TAPS + 7) / 8 * 8;
// pi as the kernels round it.
constexpr float SHIFT_KERNEL_PI = 3.1415927f;
// 16 - j for each padded tap j: the whole part of its distance from the
// moved content.
extern const float SHIFT_KERNEL_DISTANCE[SHIFT_KERNEL_PADDED_TAPS];

class ShiftKernel {
public:
    // Taps at the unit impulse (offset 0).
    ShiftKernel();
    ShiftKernel(const ShiftKernel&) = delete;
    ShiftKernel& operator=(const ShiftKernel&) = delete;

    // Rewrites the taps for a move of x bins, -1 < x < 1 (the fraction left
    // after truncating a shift towards zero): tap j = (cos pi x, sin pi x) *
    // sin(pi x) * w_j / (pi (16 + x - j)), normalised so that
    // sum_j (-1)^j tap_j = (cos pi x, sin pi x).
    // x = 0, a non-finite x, and an x so close to 0 that its phase rounds to a
    // whole turn give the unit impulse at the centre tap; a whole part of x
    // outside (-1, 1) is dropped.
    void setOffset(float x);
    // Centre tap (1, 0), every other tap (0, 0).
    void setUnitImpulse();

    const Phasor* taps() const { return taps_; }
    Phasor* taps() { return taps_; }
    // The raised-cosine taper of setOffset(): 0 at both ends, clipped at 1.0
    // over taps 15..17.
    const float* window() const { return window_; }

private:
    Phasor taps_[SHIFT_KERNEL_TAPS];
    float window_[SHIFT_KERNEL_PADDED_TAPS];  // 0 past the last tap
};

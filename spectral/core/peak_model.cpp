#include "spectral/core/peak_model.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "spectral/core/kernel_taps.h"
#include "spectral/core/peak_offset_table.h"
#include "spectral/core/tap_placement.h"

namespace {
constexpr float INV_TWO_PI = 0.15915494f;
}  // namespace

float estimatePeakOffset(float left, float centre, float right) {
    const float den = (left + right) - centre - centre;
    if (den == 0.0f) return 0.0f;
    const float d = (left - right) * 0.5f / den;
    if (!(d == d)) return 0.0f;
    if (d < -0.5f) return -0.5f;
    if (d > 0.5f) return 0.5f;
    const float* table = peakOffsetTable();
    const float t = d * 16383.0f + 8191.5f;  // 0..16383
    const int32_t k = static_cast<int32_t>(t);
    const float f = t - static_cast<float>(k);
    float v = (1.0f - f) * table[k];
    if (k + 1 < PEAK_OFFSET_TABLE_SIZE) v += f * table[k + 1];
    return v;
}

PeakMeasure measurePeak(float re, float im, float leftPower, float rightPower) {
    const float c = std::sqrt(re * re + im * im);
    const float d = estimatePeakOffset(std::sqrt(leftPower), c, std::sqrt(rightPower));
    PeakMeasure m;
    m.offset = d;
    m.amplitude = correctPeakAmplitude(c, d);
    // The bin's phase is the start phase plus half a turn per bin of offset.
    m.phase = wrapToUnit(static_cast<float>(std::atan2(re == re ? im : 0.0f, re) * INV_TWO_PI) - d * 0.5f);
    return m;
}

void fillHannPeakKernel(ShiftKernel& kernel, float x) {
    Phasor* taps = kernel.taps();
    if (x <= -1.0f || x >= 1.0f) x -= std::trunc(x);
    if (!(std::fabs(x) >= 1e-12f)) {
        for (int j = 0; j < SHIFT_KERNEL_TAPS; ++j) taps[j] = Phasor{0.0f, 0.0f};
        taps[SHIFT_KERNEL_CENTRE] = Phasor{1.0f, 0.0f};
        taps[SHIFT_KERNEL_CENTRE - 1] = Phasor{-0.5f, 0.0f};
        taps[SHIFT_KERNEL_CENTRE + 1] = Phasor{-0.5f, 0.0f};
        return;
    }
    // (cos pi x, sin pi x) looked up for |x| <= 0.5 only: a negative x
    // through the mirror of its positive twin (so the lookup phase never
    // rounds up to a whole turn), |x| > 0.5 through sin(pi (1 - |x|)), where
    // the table is accurate relative to a small sine (1 - |x| is exact).
    const float ax = std::fabs(x);
    Phasor cs = cisLookup((ax > 0.5f ? 1.0f - ax : ax) * 0.5f);
    if (ax > 0.5f) cs.re = -cs.re;
    if (x < 0.0f) cs.im = -cs.im;
    // With y = m + x (m = 16 - j a whole number), sin(pi y) = (-1)^m sin(pi x)
    // and the sign cancels against the kernel's (-1)^(j-16), so
    // tap_j = (cos pi x, sin pi x) sin(pi x) / (pi y (1 - y)(1 + y)), where
    // 1 - y and 1 + y are formed from the exact whole parts 1 - m and 1 + m:
    // none of the three factors loses x to rounding, and none is 0 for x != 0.
    // The factors come a vector of taps at a time (kernel_taps.h).
    float g[SHIFT_KERNEL_PADDED_TAPS];
    kernel_detail::hannTaps(g, x, cs.im);
    storeScaledTaps(taps, g, cs.re, cs.im, 1.0f);
}

void placePeak(float* out, int32_t bins, int32_t t, Phasor a, const ShiftKernel& kernel, PeakEdge edge) {
    const int32_t first = t - SHIFT_KERNEL_CENTRE;
    if (edge == PeakEdge::Fold) {
        placeTapsFolded(out, bins, first, kernel.taps(), SHIFT_KERNEL_TAPS, a);
    } else {
        placeTapsDropped(out, bins, first, kernel.taps(), SHIFT_KERNEL_TAPS, a);
    }
}

PeakSet::PeakSet() : pitchRatio(1.0f) { clear(); }

void PeakSet::clear() {
    std::fill(std::begin(peakAmplitude), std::end(peakAmplitude), 0.0f);
    std::fill(std::begin(peakOffset), std::end(peakOffset), 0.0f);
    std::fill(std::begin(peakPhase), std::end(peakPhase), 0.0f);
}

void PeakSet::analysePeaks(const float* frame, int32_t bins) {
    bins = std::min(bins, int32_t{MAX_FRAME_BINS});
    float below = 0.0f;
    float power = bins > 0 ? frame[0] * frame[0] + frame[1] * frame[1] : 0.0f;
    for (int32_t i = 0; i < bins; ++i) {
        const float above = i + 1 < bins ? frame[2 * i + 2] * frame[2 * i + 2] + frame[2 * i + 3] * frame[2 * i + 3] : 0.0f;
        if (isPeak(below, power, above)) {
            const PeakMeasure m = measurePeak(frame[2 * i], frame[2 * i + 1], below, above);
            peakOffset[i] = m.offset;
            peakAmplitude[i] = m.amplitude;
            peakPhase[i] = m.phase;
        } else {
            peakAmplitude[i] = 0.0f;
        }
        below = power;
        power = above;
    }
}

void PeakSet::resynthesizePeaks(float* out, int32_t bins, int32_t overlap) {
    bins = std::min(bins, int32_t{MAX_FRAME_BINS});
    std::fill(out, out + 2 * bins, 0.0f);
    const float hop = overlap > 0 ? 1.0f / static_cast<float>(overlap) : 0.0f;
    const float top = static_cast<float>(bins);
    for (int32_t i = 0; i < bins; ++i) {
        if (!(peakAmplitude[i] > 0.0f)) continue;
        const float phase = peakPhase[i];
        const Phasor c = cisLookup(phase);
        const Phasor a{peakAmplitude[i] * c.re, peakAmplitude[i] * c.im};
        const float p = (static_cast<float>(i) + peakOffset[i]) * pitchRatio;
        // The phase a sinusoid at p bins gains over one hop of N / overlap samples.
        if (overlap > 0) peakPhase[i] = wrapToUnit(p * hop + phase);
        const float nearest = p + 0.5f;
        if (!(nearest >= 0.0f && nearest < top)) continue;  // NaN fails too
        const int32_t t = static_cast<int32_t>(nearest);
        fillHannPeakKernel(kernel, p - static_cast<float>(t));
        placePeak(out, bins, t, a, kernel);
    }
}

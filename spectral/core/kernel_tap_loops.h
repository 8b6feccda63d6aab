// The loops of the fractional kernels, written once for any vector width: the
// shift kernel's unnormalised taps and their alternating sum (ShiftKernel::
// setOffset), the Hann peak's taps (fillHannPeakKernel), the scaled store of
// either into complex taps, and the complex taps times one value added into
// a frame (tap_placement.h). They run on a vector type V such as
// simd::Scalar (simd_scalar.h), simd::Sse2 (simd_sse2.h) or simd::Avx
// (simd_avx.h), with W = V::kWidth floats per vector; kernel_taps.h picks
// the instantiation, kernel_tap_loops_avx.cpp holds the AVX one.
//
// Every lane runs the plain loop's float operations in its order (no fused
// multiply-add), and the one sum is gathered in eight lanes whatever W is,
// so every instantiation gives the same floats. The complex products are
// multiply()'s (cis_table.h) with its difference written as a sum with the
// negated term and its sum's terms swapped, both exact changes.
//
// Everything here is a member of the class template, so each instruction set
// gets its own functions: an AVX instantiation never stands in for another at
// link time. Include this header only after the headers it uses (<cstdint>,
// cis_table.h, shift_kernel.h), so that a file that includes it below a
// target pragma compiles nothing else for that target.
//
// Real-time contract: no allocation, no lock, no state; the callers' arrays
// only.
#pragma once

#include <cstdint>

#include "spectral/core/cis_table.h"
#include "spectral/core/shift_kernel.h"

namespace kernel_detail {

template <class V>
struct KernelTapLoops {
    using Vec = typename V::Vec;
    static constexpr int32_t W = static_cast<int32_t>(V::kWidth);
    static_assert(W == 1 || W == 4 || W == 8, "one, four or eight floats per vector");
    static_assert(SHIFT_KERNEL_PADDED_TAPS % 8 == 0, "whole groups of eight taps");

    // u[j] = s / ((d[j] + x) pi) * window[j] for j < SHIFT_KERNEL_PADDED_TAPS,
    // d = SHIFT_KERNEL_DISTANCE; returns the alternating sum of the u[j] (+
    // at even j) gathered in eight lanes (lane j mod 8, in tap order), then
    // lane l plus lane l + 4, then (0 + 1) + (2 + 3).
    static float shiftTaps(float* u, float x, float s, const float* window) {
        constexpr int32_t vectors = 8 / W;  // the eight lanes of the sum
        const Vec xv = V::broadcast(x);
        const Vec sv = V::broadcast(s);
        const Vec pi = V::broadcast(SHIFT_KERNEL_PI);
        Vec lanes[vectors];
        for (Vec& l : lanes) l = V::broadcast(0.0f);
        for (int32_t j = 0; j < SHIFT_KERNEL_PADDED_TAPS; j += 8) {
            for (int32_t k = 0; k < vectors; ++k) {
                const int32_t at = j + k * W;
                const Vec d = V::mul(V::add(V::load(SHIFT_KERNEL_DISTANCE + at), xv), pi);
                const Vec uj = V::mul(V::div(sv, d), V::load(window + at));
                V::store(u + at, uj);
                lanes[k] = V::add(lanes[k], V::mul(V::load(ALTERNATING_SIGNS + k * W), uj));
            }
        }
        float part[4];
        V::storeHalvesSum(part, lanes);
        return (part[0] + part[1]) + (part[2] + part[3]);
    }

    // g[j] = s / ((((1 - d[j]) - x) ((1 + d[j]) + x)) (d[j] + x) pi) for
    // j < SHIFT_KERNEL_PADDED_TAPS.
    static void hannTaps(float* g, float x, float s) {
        const Vec xv = V::broadcast(x);
        const Vec sv = V::broadcast(s);
        const Vec pi = V::broadcast(SHIFT_KERNEL_PI);
        const Vec one = V::broadcast(1.0f);
        for (int32_t j = 0; j < SHIFT_KERNEL_PADDED_TAPS; j += W) {
            const Vec m = V::load(SHIFT_KERNEL_DISTANCE + j);
            const Vec y = V::add(m, xv);
            const Vec oneMinus = V::sub(V::sub(one, m), xv);
            const Vec onePlus = V::add(V::add(one, m), xv);
            const Vec d = V::mul(V::mul(V::mul(oneMinus, onePlus), y), pi);
            V::store(g + j, V::div(sv, d));
        }
    }

    // taps[j] = ((re u[j]) scale, (im u[j]) scale) for j < SHIFT_KERNEL_TAPS.
    static void storeScaledTaps(Phasor* taps, const float* u, float re, float im, float scale) {
        const Vec rv = V::broadcast(re);
        const Vec iv = V::broadcast(im);
        const Vec sv = V::broadcast(scale);
        float* out = &taps[0].re;
        int32_t j = 0;
        for (; j + W <= SHIFT_KERNEL_TAPS; j += W) {
            const Vec uj = V::load(u + j);
            V::storeInterleaved(out + 2 * j, V::mul(V::mul(rv, uj), sv), V::mul(V::mul(iv, uj), sv));
        }
        for (; j < SHIFT_KERNEL_TAPS; ++j) taps[j] = Phasor{re * u[j] * scale, im * u[j] * scale};
    }

    // out[2j], out[2j + 1] += taps[j] * v for j < count: W / 2 taps a vector,
    // then W / 4 taps in half a vector, then the rest one by one.
    static void addComplexTaps(float* out, const Phasor* taps, int32_t count, Phasor v) {
        int32_t j = 0;
        if constexpr (W >= 4) {
            const Vec vr = V::broadcast(v.re);
            const Vec vi = V::alternate(-v.im, v.im);
            const float* t = &taps[0].re;
            for (; j + W / 2 <= count; j += W / 2) {
                V::store(out + 2 * j, V::add(V::load(out + 2 * j), times(V::load(t + 2 * j), vr, vi)));
            }
            if (j + W / 4 <= count) {
                V::storeHalf(out + 2 * j, V::add(V::loadHalf(out + 2 * j), times(V::loadHalf(t + 2 * j), vr, vi)));
                j += W / 4;
            }
        }
        // One by one what is left: every tap for W = 1, at most one for W = 8,
        // none for W = 4 (the half step took it).
        if constexpr (W != 4) {
            for (; j < count; ++j) {
                const Phasor p = multiply(taps[j], v);
                out[2 * j] += p.re;
                out[2 * j + 1] += p.im;
            }
        }
    }

private:
    // The complex taps in `a` times v, from vr = (v.re, ...) and vi = (-v.im,
    // v.im, ...): (t.re v.re + t.im (-v.im), t.im v.re + t.re v.im) in each
    // pair of lanes.
    static Vec times(Vec a, Vec vr, Vec vi) { return V::add(V::mul(a, vr), V::mul(V::swapParts(a), vi)); }

    static constexpr float ALTERNATING_SIGNS[8] = {1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f};
};

}  // namespace kernel_detail

// The transforms' AVX kernels (eight floats per register), used by fft.cpp
// only when the processor and the operating system report AVX.
//
// This file alone is compiled for AVX, through a target pragma placed after
// every include: the rest of the library stays SSE2 code that runs on any
// processor the DLL may meet, and no inline function or template shared with
// other files is compiled here with AVX instructions (everything below the
// pragma has internal linkage, except the three entry points, which nothing
// calls before checking the processor). FMA is not enabled: every product
// and sum is rounded on its own, as in the SSE2 and scalar paths.
//
// As in the SSE2 path, every butterfly computes the plain radix-2
// algorithm's float operations, lane by lane; only the order of independent
// butterflies and the place of values in registers differ:
// - the bit reversal works on 8 x 8 tiles of complex values and applies the
//   first three stages on the way, across whole rows of a tile (the values a
//   butterfly of those stages joins lie in different rows of the same
//   column), then transposes the tile;
// - from the fourth stage on, values sit in groups of eight with their real
//   parts first (eight real parts, then eight imaginary parts), two stages
//   fused per pass over the data, cache-sized blocks first;
// - the real transform's split and merge passes do eight pairs at a time.
// Twiddles of exactly (1, 0) are applied without multiplying, which can only
// change the sign of a zero (or the NaN pattern of a non-finite input).

#include "spectral/core/fft_avx.h"

#if QSM_FFT_HAS_AVX_KERNELS

#include <immintrin.h>

#include <cstdint>

#include "spectral/core/fft_twiddle_table.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif

namespace {

unsigned log2Of(unsigned powerOfTwo) {
    unsigned bits = 0;
    while ((1u << bits) < powerOfTwo) ++bits;
    return bits;
}

unsigned reverseLowBits(unsigned value, unsigned bits) {
    unsigned reversed = 0;
    for (unsigned b = 0; b < bits; ++b) reversed |= ((value >> b) & 1u) << (bits - 1 - b);
    return reversed;
}

inline __m256 join(__m128 low, __m128 high) { return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1); }

// Cross-lane permutes (vperm2f128) are slow on some processors that split
// 256-bit operations in two; 128-bit loads and stores move halves instead.
inline void storeHalves(float* low, __m256 v, float* high) {
    _mm_storeu_ps(low, _mm256_castps256_ps128(v));
    _mm_storeu_ps(high, _mm256_extractf128_ps(v, 1));
}
inline __m256 loadHalves(const float* low, const float* high) { return join(_mm_loadu_ps(low), _mm_loadu_ps(high)); }

// ---------------------------------------------------------------------------
// Bit reversal with the first three stages, on interleaved complex values.

// One twiddle for every value of a row: re = wr in every lane, im = (-wi,
// wi, ...) with the direction's sign in wi, so that w * v is
// v * re + swap(v) * im = (vr*wr + vi*(-wi), vi*wr + vr*wi), which rounds as
// the plain (wr*vr - wi*vi, wi*vr + wr*vi).
struct RowTwiddle {
    __m256 re;
    __m256 im;
};

inline RowTwiddle rowTwiddle(const float* twiddles, unsigned entry, bool inverse) {
    const float wr = twiddles[2 * entry];
    const float s = twiddles[2 * entry + 1];
    const float wi = inverse ? -s : s;
    return RowTwiddle{_mm256_set1_ps(wr), _mm256_setr_ps(-wi, wi, -wi, wi, -wi, wi, -wi, wi)};
}

inline __m256 timesRow(__m256 v, const RowTwiddle& w) {
    const __m256 swapped = _mm256_permute_ps(v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm256_add_ps(_mm256_mul_ps(v, w.re), _mm256_mul_ps(swapped, w.im));
}

// a + t, a - t with t = w * b, in place.
inline void butterfly(__m256& a, __m256& b, const RowTwiddle& w) {
    const __m256 t = timesRow(b, w);
    b = _mm256_sub_ps(a, t);
    a = _mm256_add_ps(a, t);
}

inline void butterflyByOne(__m256& a, __m256& b) {
    const __m256 t = b;
    b = _mm256_sub_ps(a, t);
    a = _mm256_add_ps(a, t);
}

struct FirstStageTwiddles {
    RowTwiddle quarter;       // entry 8192, a quarter turn
    RowTwiddle eighth;        // entry 4096
    RowTwiddle threeEighths;  // entry 12288
};

// An index is (a, m, c): a the top three bits, c the bottom three, m the
// bits between; it reverses to (rev c, rev m, rev a). So output tile m'
// (rows a', columns c') takes input tile rev m', row rev c', column rev a'.
// Output row a' is a group of eight values in final position, on which the
// first three stages run: butterflies between its positions c', that is
// between input rows, for all of a tile's columns at once. Half a tile
// (four columns, eight rows: one register per row) is done at a time; a
// transpose then turns each column into an output row, stored as eight real
// parts and eight imaginary parts. Written out register by register, so
// that the compiler keeps all of it in registers.
inline void halfTileToGroups(const float* in, unsigned inStride, float* out, unsigned outStride,
                             const FirstStageTwiddles& w) {
    // x<c'> = input row rev c'.
    __m256 x0 = _mm256_loadu_ps(in);
    __m256 x1 = _mm256_loadu_ps(in + 4 * inStride);
    __m256 x2 = _mm256_loadu_ps(in + 2 * inStride);
    __m256 x3 = _mm256_loadu_ps(in + 6 * inStride);
    __m256 x4 = _mm256_loadu_ps(in + inStride);
    __m256 x5 = _mm256_loadu_ps(in + 5 * inStride);
    __m256 x6 = _mm256_loadu_ps(in + 3 * inStride);
    __m256 x7 = _mm256_loadu_ps(in + 7 * inStride);
    // half = 1: twiddle entry 0
    butterflyByOne(x0, x1);
    butterflyByOne(x2, x3);
    butterflyByOne(x4, x5);
    butterflyByOne(x6, x7);
    // half = 2: entries 0 and 8192
    butterflyByOne(x0, x2);
    butterfly(x1, x3, w.quarter);
    butterflyByOne(x4, x6);
    butterfly(x5, x7, w.quarter);
    // half = 4: entries 0, 4096, 8192, 12288
    butterflyByOne(x0, x4);
    butterfly(x1, x5, w.eighth);
    butterfly(x2, x6, w.quarter);
    butterfly(x3, x7, w.threeEighths);
    // Transpose within 128-bit lanes: lane 0 of r<f> holds float f of rows
    // 0..3 and lane 1 float f + 4, for f < 4; s<f> the same for rows 4..7.
    // Float f of a row is the real (f even) or imaginary part of column f/2.
    const __m256 t0 = _mm256_unpacklo_ps(x0, x1);
    const __m256 t1 = _mm256_unpackhi_ps(x0, x1);
    const __m256 t2 = _mm256_unpacklo_ps(x2, x3);
    const __m256 t3 = _mm256_unpackhi_ps(x2, x3);
    const __m256 t4 = _mm256_unpacklo_ps(x4, x5);
    const __m256 t5 = _mm256_unpackhi_ps(x4, x5);
    const __m256 t6 = _mm256_unpacklo_ps(x6, x7);
    const __m256 t7 = _mm256_unpackhi_ps(x6, x7);
    // Columns 0, 1, 2, 3 go to output rows 0, 4, 2, 6 (of this half's set).
    float* const row0 = out;
    float* const row1 = out + 4 * outStride;
    float* const row2 = out + 2 * outStride;
    float* const row3 = out + 6 * outStride;
    storeHalves(row0, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), row2);
    storeHalves(row0 + 4, _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0)), row2 + 4);
    storeHalves(row0 + 8, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)), row2 + 8);
    storeHalves(row0 + 12, _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2)), row2 + 12);
    storeHalves(row1, _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), row3);
    storeHalves(row1 + 4, _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0)), row3 + 4);
    storeHalves(row1 + 8, _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)), row3 + 8);
    storeHalves(row1 + 12, _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2)), row3 + 12);
}

// `in` is the input tile (rows inStride floats apart), `out` the output
// tile (rows outStride floats apart); they must not overlap. Columns 4..7
// go to the odd output rows (rev of 4..7 = 1, 5, 3, 7).
void tileToGroups(const float* in, unsigned inStride, float* out, unsigned outStride,
                  const FirstStageTwiddles& w) {
    halfTileToGroups(in, inStride, out, outStride, w);
    halfTileToGroups(in + 8, inStride, out + outStride, outStride, w);
}

void copyTile(const float* from, float* to, unsigned toStride) {
    for (unsigned row = 0; row < 8; ++row) {
        _mm256_storeu_ps(to + row * toStride, _mm256_loadu_ps(from + 16 * row));
        _mm256_storeu_ps(to + row * toStride + 8, _mm256_loadu_ps(from + 16 * row + 8));
    }
}

void bitReverseAndFirstStages(float* buffer, unsigned count, const float* twiddles, bool inverse) {
    const FirstStageTwiddles w{rowTwiddle(twiddles, 8192, inverse), rowTwiddle(twiddles, 4096, inverse),
                               rowTwiddle(twiddles, 12288, inverse)};
    const unsigned middleBits = log2Of(count) - 6;
    const unsigned rowStride = 2 * (count / 8);  // floats between rows a
    alignas(32) float scratch[8 * 16];
    for (unsigned m = 0; m < (1u << middleBits); ++m) {
        const unsigned mr = reverseLowBits(m, middleBits);
        if (m > mr) continue;  // done with its partner
        float* p = buffer + 16 * m;
        float* q = buffer + 16 * mr;
        // Output tile m comes from input tile mr: set aside, then tile mr's
        // output from tile m can overwrite it.
        tileToGroups(q, rowStride, scratch, 16, w);
        if (m != mr) tileToGroups(p, rowStride, q, rowStride, w);
        copyTile(scratch, p, rowStride);
    }
}

// ---------------------------------------------------------------------------
// Stages from half = 8 on, values in groups of eight, real parts first.

struct Split8 {
    __m256 re;
    __m256 im;
};

inline Split8 loadSplit(const float* p) { return Split8{_mm256_loadu_ps(p), _mm256_loadu_ps(p + 8)}; }

template <bool interleave>
inline void storeSplit(float* p, const Split8& v) {
    if (interleave) {
        // unpack works within 128-bit lanes: values (0 1 | 4 5) and (2 3 | 6 7).
        const __m256 lo = _mm256_unpacklo_ps(v.re, v.im);
        const __m256 hi = _mm256_unpackhi_ps(v.re, v.im);
        storeHalves(p, lo, p + 8);
        storeHalves(p + 4, hi, p + 12);
    } else {
        _mm256_storeu_ps(p, v.re);
        _mm256_storeu_ps(p + 8, v.im);
    }
}

// w * v lane by lane, as in the SSE2 path: the inverse direction's negated
// sine is folded into the operations, which round identically.
template <bool inverse>
inline Split8 multiply(const Split8& v, const Split8& w) {
    if (inverse) {
        return Split8{_mm256_add_ps(_mm256_mul_ps(w.re, v.re), _mm256_mul_ps(w.im, v.im)),
                      _mm256_sub_ps(_mm256_mul_ps(w.re, v.im), _mm256_mul_ps(w.im, v.re))};
    }
    return Split8{_mm256_sub_ps(_mm256_mul_ps(w.re, v.re), _mm256_mul_ps(w.im, v.im)),
                  _mm256_add_ps(_mm256_mul_ps(w.im, v.re), _mm256_mul_ps(w.re, v.im))};
}

inline Split8 add(const Split8& a, const Split8& b) {
    return Split8{_mm256_add_ps(a.re, b.re), _mm256_add_ps(a.im, b.im)};
}
inline Split8 sub(const Split8& a, const Split8& b) {
    return Split8{_mm256_sub_ps(a.re, b.re), _mm256_sub_ps(a.im, b.im)};
}

// Stages `half` and 2 * half fused (half >= 8), on blocks of 4 * half
// values: quarters a, b, c, d; stage one joins (a, b) and (c, d) with w1,
// stage two (a, c) with w2 and (b, d) with w3.
template <bool interleaveOut, bool inverse>
void radix4Pass(float* buffer, unsigned count, unsigned half) {
    const unsigned quarter = 2 * half;  // floats between quarters
    const float* s1 = fftStageTwiddles(half);      // stage one
    const float* s2 = fftStageTwiddles(2 * half);  // stage two: offsets m (w2) and m + half (w3)
    float* const end = buffer + 2 * count;
    for (unsigned m = 0; m < half; m += 8) {
        const Split8 w1{_mm256_loadu_ps(s1 + m), _mm256_loadu_ps(s1 + half + m)};
        const Split8 w2{_mm256_loadu_ps(s2 + m), _mm256_loadu_ps(s2 + 2 * half + m)};
        const Split8 w3{_mm256_loadu_ps(s2 + half + m), _mm256_loadu_ps(s2 + 3 * half + m)};
        for (float* p = buffer + 2 * m; p < end; p += 8 * half) {
            // Ordered so that few values are live at once (a 32-bit build
            // has eight vector registers): the (c, d) half first, down to
            // its two products for stage two, then the (a, b) half.
            const Split8 c = loadSplit(p + 2 * quarter);
            const Split8 dw = multiply<inverse>(loadSplit(p + 3 * quarter), w1);
            const Split8 cw = multiply<inverse>(add(c, dw), w2);
            const Split8 dw3 = multiply<inverse>(sub(c, dw), w3);
            const Split8 a = loadSplit(p);
            const Split8 bw = multiply<inverse>(loadSplit(p + quarter), w1);
            const Split8 a1 = add(a, bw);
            storeSplit<interleaveOut>(p + 2 * quarter, sub(a1, cw));
            storeSplit<interleaveOut>(p, add(a1, cw));
            const Split8 b1 = sub(a, bw);
            storeSplit<interleaveOut>(p + 3 * quarter, sub(b1, dw3));
            storeSplit<interleaveOut>(p + quarter, add(b1, dw3));
        }
    }
}

template <bool interleaveOut, bool inverse>
void radix2Pass(float* buffer, unsigned count, unsigned half) {
    const float* stage = fftStageTwiddles(half);
    float* const end = buffer + 2 * count;
    for (unsigned m = 0; m < half; m += 8) {
        const Split8 w{_mm256_loadu_ps(stage + m), _mm256_loadu_ps(stage + half + m)};
        for (float* p = buffer + 2 * m; p < end; p += 4 * half) {
            const Split8 a = loadSplit(p);
            const Split8 product = multiply<inverse>(loadSplit(p + 2 * half), w);
            storeSplit<interleaveOut>(p + 2 * half, sub(a, product));
            storeSplit<interleaveOut>(p, add(a, product));
        }
    }
}

// Stages firstHalf .. endHalf/2 (firstHalf >= 8), two per pass; an odd stage
// out runs first as a radix-2 pass. With `last`, the final pass interleaves.
template <bool inverse>
void middleStages(float* buffer, unsigned count, unsigned firstHalf, unsigned endHalf, bool last) {
    unsigned half = firstHalf;
    if ((log2Of(endHalf / firstHalf) & 1) != 0) {
        if (last && half * 2 == endHalf)
            radix2Pass<true, inverse>(buffer, count, half);
        else
            radix2Pass<false, inverse>(buffer, count, half);
        half *= 2;
    }
    for (; half < endHalf; half *= 4) {
        if (last && half * 4 == endHalf)
            radix4Pass<true, inverse>(buffer, count, half);
        else
            radix4Pass<false, inverse>(buffer, count, half);
    }
}

// Blocks of at most 4096 values (32 KB) stay in the first-level cache.
unsigned cacheBlockFor(unsigned count) {
    if (count <= 4096) return count;
    return (log2Of(count) & 1) != 0 ? 2048 : 4096;
}

template <bool inverse>
void complexTransform(float* buffer, unsigned count, const float* twiddles) {
    bitReverseAndFirstStages(buffer, count, twiddles, inverse);
    const unsigned block = cacheBlockFor(count);
    for (unsigned start = 0; start < count; start += block)
        middleStages<inverse>(buffer + 2 * start, block, 8, block, block == count);
    if (block < count) middleStages<inverse>(buffer, count, block, count, true);
}

// ---------------------------------------------------------------------------
// The real transform's split and merge passes, eight pairs (i, half - i) at a
// time. Values are split into real and imaginary parts in the lane order
// 0 1 4 5 2 3 6 7 (in-lane shuffles); twiddles and partners take the same
// order, and the interleave on the way out restores the natural one.

struct SplitLanes {
    __m256 aRe, aIm, bRe, bIm, c, s;
};

// Real parts of four values (v0 v1 | v4 v5) and (v2 v3 | v6 v7), in order.
inline __m256 evens(__m256 v0, __m256 v1) { return _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0)); }
inline __m256 odds(__m256 v0, __m256 v1) { return _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1)); }

// Swaps the two complex values in each 128-bit lane.
inline __m256 swapPairs(__m256 v) { return _mm256_castpd_ps(_mm256_permute_pd(_mm256_castps_pd(v), 0x5)); }

// Values i..i+7 are loaded as (i, i+1 | i+4, i+5) and (i+2, i+3 | i+6, i+7),
// so that the in-lane shuffles above give them in natural order; partners
// j, j-1, ..., j-7 the same way, backwards. The cosines and sines of pairs
// i..i+7 are consecutive in the stage table of `half`.
inline SplitLanes loadSplitLanes(const float* buffer, const float* stage, unsigned half, unsigned i, unsigned j) {
    SplitLanes l;
    l.c = _mm256_loadu_ps(stage + i);
    l.s = _mm256_loadu_ps(stage + half + i);
    const float* b = buffer + 2 * i;
    const __m256 b0 = loadHalves(b, b + 8);
    const __m256 b1 = loadHalves(b + 4, b + 12);
    l.bRe = evens(b0, b1);
    l.bIm = odds(b0, b1);
    const __m256 a0 = swapPairs(loadHalves(buffer + 2 * (j - 1), buffer + 2 * (j - 5)));
    const __m256 a1 = swapPairs(loadHalves(buffer + 2 * (j - 3), buffer + 2 * (j - 7)));
    l.aRe = evens(a0, a1);
    l.aIm = odds(a0, a1);
    return l;
}

inline void storeSplitLanes(float* buffer, unsigned i, unsigned j, __m256 bRe, __m256 bIm, __m256 aRe,
                            __m256 aIm) {
    float* b = buffer + 2 * i;
    storeHalves(b, _mm256_unpacklo_ps(bRe, bIm), b + 8);
    storeHalves(b + 4, _mm256_unpackhi_ps(bRe, bIm), b + 12);
    storeHalves(buffer + 2 * (j - 1), swapPairs(_mm256_unpacklo_ps(aRe, aIm)), buffer + 2 * (j - 5));
    storeHalves(buffer + 2 * (j - 3), swapPairs(_mm256_unpackhi_ps(aRe, aIm)), buffer + 2 * (j - 7));
}

}  // namespace

namespace fft_detail {

void complexFftAvx(float* buffer, unsigned count, bool inverse, const float* twiddles) {
    if (inverse)
        complexTransform<true>(buffer, count, twiddles);
    else
        complexTransform<false>(buffer, count, twiddles);
}

unsigned splitPassAvx(float* buffer, unsigned half, float scaleFactor) {
    const float* stage = fftStageTwiddles(half);
    const __m256 d = _mm256_set1_ps(scaleFactor);
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    unsigned i = 1;
    for (; 2 * i + 14 < half; i += 8) {
        const unsigned j = half - i;
        const SplitLanes l = loadSplitLanes(buffer, stage, half, i, j);
        const __m256 p = _mm256_mul_ps(_mm256_sub_ps(l.aRe, l.bRe), d);
        const __m256 q = _mm256_mul_ps(_mm256_add_ps(l.aIm, l.bIm), d);
        const __m256 r = _mm256_mul_ps(_mm256_add_ps(l.aRe, l.bRe), d);
        const __m256 u = _mm256_mul_ps(_mm256_sub_ps(l.bIm, l.aIm), d);
        const __m256 t1 = _mm256_add_ps(_mm256_mul_ps(l.c, p), _mm256_mul_ps(l.s, q));
        const __m256 t2 = _mm256_sub_ps(_mm256_mul_ps(l.c, q), _mm256_mul_ps(l.s, p));
        storeSplitLanes(buffer, i, j, _mm256_add_ps(t2, r), _mm256_xor_ps(_mm256_add_ps(t1, u), signBit),
                        _mm256_sub_ps(r, t2), _mm256_sub_ps(u, t1));
    }
    return i;
}

unsigned mergePassAvx(float* buffer, unsigned half) {
    const float* stage = fftStageTwiddles(half);
    const __m256 minusHalf = _mm256_set1_ps(-0.5f);
    const __m256 plusHalf = _mm256_set1_ps(0.5f);
    unsigned i = 1;
    for (; 2 * i + 14 < half; i += 8) {
        const unsigned j = half - i;
        const SplitLanes l = loadSplitLanes(buffer, stage, half, i, j);
        const __m256 p = _mm256_mul_ps(_mm256_sub_ps(l.aRe, l.bRe), minusHalf);
        const __m256 q = _mm256_mul_ps(_mm256_add_ps(l.aIm, l.bIm), plusHalf);
        const __m256 r = _mm256_mul_ps(_mm256_add_ps(l.aRe, l.bRe), plusHalf);
        const __m256 u = _mm256_mul_ps(_mm256_sub_ps(l.aIm, l.bIm), plusHalf);
        const __m256 u1 = _mm256_sub_ps(_mm256_mul_ps(l.c, p), _mm256_mul_ps(l.s, q));
        const __m256 u2 = _mm256_add_ps(_mm256_mul_ps(l.c, q), _mm256_mul_ps(l.s, p));
        storeSplitLanes(buffer, i, j, _mm256_add_ps(u2, r), _mm256_add_ps(u1, u), _mm256_sub_ps(r, u2),
                        _mm256_sub_ps(u1, u));
    }
    return i;
}

}  // namespace fft_detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // QSM_FFT_HAS_AVX_KERNELS

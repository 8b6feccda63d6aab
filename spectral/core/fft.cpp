// The transforms: a scalar path, an SSE2 path on x86 (what every processor
// the DLL meets has), and an AVX path (fft_avx.cpp) taken when the processor
// reports AVX.
//
// Every butterfly computes exactly the float operations of the plain radix-2
// algorithm (T = w * value(j) as wr*jr - wi*ji, wi*jr + wr*ji; then
// value(i) - T and value(i) + T), with the same twiddles from FftTwiddleTable.
// The vector paths only change the order in which independent butterflies
// run and how values sit in registers. In the SSE2 path (the AVX path is
// described in fft_avx.cpp) the first two stages are done while the bit
// reversal moves the values, across the rows of 4 x 4 tiles; the later
// stages work on groups of four values split into real and imaginary parts,
// two radix-2 stages fused into one pass over the data (the radix-4 shape)
// so that a value is loaded and stored once per two stages, with twiddles
// from the table laid out by stage; and the early stages run on cache-sized
// blocks. Results therefore equal the plain algorithm's float for float,
// except that twiddles of exactly (1, 0) in the first two stages are applied
// without multiplying (which can only change the sign of a zero, or a
// non-finite input's NaN pattern).

#include "spectral/core/fft.h"

#include <cstring>

#include "spectral/core/cpu_features.h"
#include "spectral/core/fft_avx.h"
#include "spectral/core/fft_twiddle_table.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QSM_FFT_SSE2 1
#include <emmintrin.h>
#endif

namespace {

bool isPowerOfTwoIn(unsigned value, unsigned low, unsigned high) {
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

unsigned log2Of(unsigned powerOfTwo) {
    unsigned bits = 0;
    while ((1u << bits) < powerOfTwo) ++bits;
    return bits;
}

// ---------------------------------------------------------------------------
// Bit-reversal permutation of `count` complex values (count <= 2^16).

struct ByteReversal {
    unsigned char table[256];
    constexpr ByteReversal() : table() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned r = 0;
            for (unsigned b = 0; b < 8; ++b) r |= ((i >> b) & 1u) << (7 - b);
            table[i] = static_cast<unsigned char>(r);
        }
    }
};
constexpr ByteReversal kByteReversal;

unsigned reverseBits(unsigned value, unsigned bits) {
    const unsigned reversed16 =
        (static_cast<unsigned>(kByteReversal.table[value & 255]) << 8) | kByteReversal.table[(value >> 8) & 255];
    return reversed16 >> (16 - bits);
}

void bitReverseScalar(float* buffer, unsigned count) {
    const unsigned bits = log2Of(count);
    for (unsigned i = 1; i + 1 < count; ++i) {
        const unsigned j = reverseBits(i, bits);
        if (i < j) {
            // A complex value is 8 bytes; swap it as one.
            uint64_t a, b;
            std::memcpy(&a, buffer + 2 * i, 8);
            std::memcpy(&b, buffer + 2 * j, 8);
            std::memcpy(buffer + 2 * i, &b, 8);
            std::memcpy(buffer + 2 * j, &a, 8);
        }
    }
}

// ---------------------------------------------------------------------------
// Plain radix-2 stage: joins transforms of `half` complex values; the
// twiddle of offset m is entry m * (16384 / half), at the angle pi*m/half.

void radix2StageScalar(float* buffer, unsigned count, unsigned half, const float* twiddles, float sign) {
    const unsigned entryStep = 16384 / half;
    for (unsigned m = 0; m < half; ++m) {
        const float wr = twiddles[2 * m * entryStep];
        const float wi = twiddles[2 * m * entryStep + 1] * sign;
        for (unsigned i = m; i < count; i += 2 * half) {
            float* a = buffer + 2 * i;
            float* b = buffer + 2 * (i + half);
            const float tr = wr * b[0] - wi * b[1];
            const float ti = wi * b[0] + wr * b[1];
            b[0] = a[0] - tr;
            b[1] = a[1] - ti;
            a[0] += tr;
            a[1] += ti;
        }
    }
}

void butterfliesScalar(float* buffer, unsigned count, const float* twiddles, float sign) {
    for (unsigned half = 1; half < count; half *= 2) radix2StageScalar(buffer, count, half, twiddles, sign);
}

#ifdef QSM_FFT_SSE2

// Two twiddles prepared for complex products with two interleaved values:
// re = (wr0, wr0, wr1, wr1), im = (-wi0, wi0, -wi1, wi1) with the direction's
// sign already in wi.
struct TwiddlePair {
    __m128 re;
    __m128 im;
};

// (cos0, sin0, cos1, sin1) of two table entries.
inline __m128 loadTwiddlePairRaw(const float* twiddles, unsigned entry0, unsigned entry1) {
    const __m128 low = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(twiddles + 2 * entry0)));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(twiddles + 2 * entry1));
}

// `conjugateMask` flips the sign of lanes 0 and 2 (direction 1) or 1 and 3
// (direction -1, where the table's sine is negated).
inline TwiddlePair loadTwiddles(const float* twiddles, unsigned entry0, unsigned entry1, __m128 conjugateMask) {
    const __m128 pair = loadTwiddlePairRaw(twiddles, entry0, entry1);
    return TwiddlePair{_mm_shuffle_ps(pair, pair, _MM_SHUFFLE(2, 2, 0, 0)),
                       _mm_xor_ps(_mm_shuffle_ps(pair, pair, _MM_SHUFFLE(3, 3, 1, 1)), conjugateMask)};
}

// w * v for two complex values: (wr*vr - wi*vi, wi*vr + wr*vi) each, as
// vr*wr + vi*(-wi) and vi*wr + vr*wi, which round identically.
inline __m128 complexMultiply(__m128 v, const TwiddlePair& w) {
    const __m128 swapped = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_add_ps(_mm_mul_ps(v, w.re), _mm_mul_ps(swapped, w.im));
}

inline __m128 load2(const float* p) { return _mm_loadu_ps(p); }
inline void store2(float* p, __m128 v) { _mm_storeu_ps(p, v); }

// From the third stage on, the values are kept in groups of four with their
// real parts first: floats (re0, re1, re2, re3, im0, im1, im2, im3) in the
// place of four interleaved complex values. A complex product is then four
// multiplies and two adds for four values, with the plain algorithm's
// operations lane by lane. The last pass interleaves again.
struct Split4 {
    __m128 re;
    __m128 im;
};

inline Split4 loadSplit(const float* p) { return Split4{load2(p), load2(p + 4)}; }

template <bool interleave>
inline void storeSplit(float* p, const Split4& v) {
    if (interleave) {
        store2(p, _mm_unpacklo_ps(v.re, v.im));
        store2(p + 4, _mm_unpackhi_ps(v.re, v.im));
    } else {
        store2(p, v.re);
        store2(p + 4, v.im);
    }
}

// w * v lane by lane: (wr*vr - wi*vi, wi*vr + wr*vi), where wi is the
// table's sine w.im, negated for the inverse direction. The negation is
// folded into the operations: wr*vr + s*vi and wr*vi - s*vr round exactly as
// wr*vr - (-s)*vi and (-s)*vr + wr*vi.
template <bool inverse>
inline Split4 multiply(const Split4& v, const Split4& w) {
    if (inverse) {
        return Split4{_mm_add_ps(_mm_mul_ps(w.re, v.re), _mm_mul_ps(w.im, v.im)),
                      _mm_sub_ps(_mm_mul_ps(w.re, v.im), _mm_mul_ps(w.im, v.re))};
    }
    return Split4{_mm_sub_ps(_mm_mul_ps(w.re, v.re), _mm_mul_ps(w.im, v.im)),
                  _mm_add_ps(_mm_mul_ps(w.im, v.re), _mm_mul_ps(w.re, v.im))};
}

inline Split4 add(const Split4& a, const Split4& b) { return Split4{_mm_add_ps(a.re, b.re), _mm_add_ps(a.im, b.im)}; }
inline Split4 sub(const Split4& a, const Split4& b) { return Split4{_mm_sub_ps(a.re, b.re), _mm_sub_ps(a.im, b.im)}; }

// Stages `half` and 2 * half fused (half >= 4), on blocks of 4 * half values:
// quarters a, b, c, d; stage one joins (a, b) and (c, d) with w1, stage two
// joins (a, c) with w2 and (b, d) with w3.
template <bool interleaveOut, bool inverse>
void radix4Pass(float* buffer, unsigned count, unsigned half) {
    const unsigned quarter = 2 * half;  // floats between quarters
    const float* s1 = fftStageTwiddles(half);      // stage one
    const float* s2 = fftStageTwiddles(2 * half);  // stage two: offsets m (w2) and m + half (w3)
    float* const end = buffer + 2 * count;
    for (unsigned m = 0; m < half; m += 4) {
        const Split4 w1{load2(s1 + m), load2(s1 + half + m)};
        const Split4 w2{load2(s2 + m), load2(s2 + 2 * half + m)};
        const Split4 w3{load2(s2 + half + m), load2(s2 + 3 * half + m)};
        for (float* p = buffer + 2 * m; p < end; p += 8 * half) {
            // Ordered so that few values are live at once (a 32-bit build
            // has eight vector registers): the (c, d) half first, down to
            // its two products for stage two, then the (a, b) half.
            const Split4 c = loadSplit(p + 2 * quarter);
            const Split4 dw = multiply<inverse>(loadSplit(p + 3 * quarter), w1);
            const Split4 cw = multiply<inverse>(add(c, dw), w2);
            const Split4 dw3 = multiply<inverse>(sub(c, dw), w3);
            const Split4 a = loadSplit(p);
            const Split4 bw = multiply<inverse>(loadSplit(p + quarter), w1);
            const Split4 a1 = add(a, bw);
            storeSplit<interleaveOut>(p + 2 * quarter, sub(a1, cw));
            storeSplit<interleaveOut>(p, add(a1, cw));
            const Split4 b1 = sub(a, bw);
            storeSplit<interleaveOut>(p + 3 * quarter, sub(b1, dw3));
            storeSplit<interleaveOut>(p + quarter, add(b1, dw3));
        }
    }
}

// One radix-2 stage (half >= 4).
template <bool interleaveOut, bool inverse>
void radix2Pass(float* buffer, unsigned count, unsigned half) {
    const float* stage = fftStageTwiddles(half);
    float* const end = buffer + 2 * count;
    for (unsigned m = 0; m < half; m += 4) {
        const Split4 w{load2(stage + m), load2(stage + half + m)};
        for (float* p = buffer + 2 * m; p < end; p += 4 * half) {
            const Split4 a = loadSplit(p);
            const Split4 product = multiply<inverse>(loadSplit(p + 2 * half), w);
            storeSplit<interleaveOut>(p + 2 * half, sub(a, product));
            storeSplit<interleaveOut>(p, add(a, product));
        }
    }
}

// Bit reversal in 4 x 4 tiles (count >= 16) with the first two stages. An
// index is (a, m, c): a the top two bits, c the bottom two, m the bits
// between; it reverses to (rev c, rev m, rev a). So output tile m' (rows a',
// columns c') takes input tile rev m', row rev c', column rev a'. Output row
// a' is a group of four values in final position, on which the first two
// stages run: butterflies between its positions c', that is between input
// rows, for two columns at once (one register per row). A 4 x 4 transpose
// then turns each column into an output row, stored split into real and
// imaginary parts for the following stages. `w` is the quarter turn (entry
// 8192) in both lanes.
inline void halfTileToGroups(const float* in, unsigned inStride, float* out, unsigned outStride,
                             const TwiddlePair& w) {
    // x<c'> = input row rev c', two columns.
    __m128 x0 = load2(in);
    __m128 x1 = load2(in + 2 * inStride);
    __m128 x2 = load2(in + inStride);
    __m128 x3 = load2(in + 3 * inStride);
    // half = 1: twiddle entry 0, exactly (1, 0)
    __m128 t = x1;
    x1 = _mm_sub_ps(x0, t);
    x0 = _mm_add_ps(x0, t);
    t = x3;
    x3 = _mm_sub_ps(x2, t);
    x2 = _mm_add_ps(x2, t);
    // half = 2: entries 0 and 8192
    t = x2;
    x2 = _mm_sub_ps(x0, t);
    x0 = _mm_add_ps(x0, t);
    t = complexMultiply(x3, w);
    x3 = _mm_sub_ps(x1, t);
    x1 = _mm_add_ps(x1, t);
    // Transpose: float f of every row; f = 0, 1 the real and imaginary parts
    // of the first column, 2, 3 of the second. The columns go to output rows
    // 0 and 2 (of this half's pair).
    const __m128 a = _mm_unpacklo_ps(x0, x1);
    const __m128 b = _mm_unpackhi_ps(x0, x1);
    const __m128 c = _mm_unpacklo_ps(x2, x3);
    const __m128 d = _mm_unpackhi_ps(x2, x3);
    store2(out, _mm_movelh_ps(a, c));
    store2(out + 4, _mm_movehl_ps(c, a));
    store2(out + 2 * outStride, _mm_movelh_ps(b, d));
    store2(out + 2 * outStride + 4, _mm_movehl_ps(d, b));
}

// `in` and `out` (rows inStride and outStride floats apart) must not
// overlap. Columns 2, 3 go to the odd output rows (rev 2 = 1, rev 3 = 3).
inline void tileToGroups(const float* in, unsigned inStride, float* out, unsigned outStride,
                         const TwiddlePair& w) {
    halfTileToGroups(in, inStride, out, outStride, w);
    halfTileToGroups(in + 4, inStride, out + outStride, outStride, w);
}

void bitReverseAndFirstStagesSse2(float* buffer, unsigned count, const TwiddlePair& w) {
    const unsigned middleBits = log2Of(count) - 4;
    const unsigned rowStride = 2 * (count / 4);  // floats between rows a
    alignas(16) float scratch[4 * 8];
    for (unsigned m = 0; m < (1u << middleBits); ++m) {
        const unsigned mr = middleBits == 0 ? 0 : reverseBits(m, middleBits);
        if (m > mr) continue;  // done with its partner
        float* p = buffer + 8 * m;
        float* q = buffer + 8 * mr;
        // Output tile m comes from input tile mr: set aside, then tile mr's
        // output from tile m can overwrite it.
        tileToGroups(q, rowStride, scratch, 8, w);
        if (m != mr) tileToGroups(p, rowStride, q, rowStride, w);
        for (unsigned row = 0; row < 4; ++row) {
            store2(p + row * rowStride, load2(scratch + 8 * row));
            store2(p + row * rowStride + 4, load2(scratch + 8 * row + 4));
        }
    }
}

// Stages half = firstHalf, 2 * firstHalf, ... below endHalf (firstHalf >= 4),
// on `count` values, two stages per pass. An odd stage out runs first, as a
// radix-2 pass at the smallest half, where many blocks share each twiddle.
// With `last`, the final pass stores the values interleaved again.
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

// The stages that join transforms smaller than a cache block (at most 4096
// values, 32 KB) run block by block, so their passes stay in the first-level
// cache; only the last stages sweep the whole buffer. The block size is
// chosen so that the stages on each side pair up into radix-4 passes, which
// leaves at most one lone radix-2 stage, inside the blocks.
unsigned cacheBlockFor(unsigned count) {
    if (count <= 4096) return count;
    return (log2Of(count) & 1) != 0 ? 2048 : 4096;
}

template <bool inverse>
void complexFftSse2(float* buffer, unsigned count, const float* twiddles) {
    const __m128 conjugateMask = inverse ? _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0))
                                         : _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN));
    bitReverseAndFirstStagesSse2(buffer, count, loadTwiddles(twiddles, 8192, 8192, conjugateMask));
    const unsigned block = cacheBlockFor(count);
    for (unsigned start = 0; start < count; start += block)
        middleStages<inverse>(buffer + 2 * start, block, 4, block, block == count);
    if (block < count) middleStages<inverse>(buffer, count, block, count, true);
}

// The real transform's split (forward) and merge (inverse) passes on four
// pairs (i, half - i) at a time, i from 1 while the four i and the four
// half - i stay apart; returns the first i left for the scalar loop. Each
// lane runs the scalar formulas unchanged.
struct SplitLanes {
    __m128 aRe, aIm, bRe, bIm, c, s;
};

// The cosines and sines of pairs i..i+3 are consecutive in the stage table
// of `half`.
inline SplitLanes loadSplitLanes(const float* buffer, const float* stage, unsigned half, unsigned i, unsigned j) {
    SplitLanes l;
    l.c = load2(stage + i);
    l.s = load2(stage + half + i);
    const __m128 b01 = load2(buffer + 2 * i);
    const __m128 b23 = load2(buffer + 2 * i + 4);
    l.bRe = _mm_shuffle_ps(b01, b23, _MM_SHUFFLE(2, 0, 2, 0));
    l.bIm = _mm_shuffle_ps(b01, b23, _MM_SHUFFLE(3, 1, 3, 1));
    // Partners j, j-1, j-2, j-3 lie backwards in memory.
    const __m128 a32 = load2(buffer + 2 * (j - 3));
    const __m128 a10 = load2(buffer + 2 * (j - 1));
    l.aRe = _mm_shuffle_ps(a10, a32, _MM_SHUFFLE(0, 2, 0, 2));
    l.aIm = _mm_shuffle_ps(a10, a32, _MM_SHUFFLE(1, 3, 1, 3));
    return l;
}

inline void storeSplitLanes(float* buffer, unsigned i, unsigned j, __m128 bRe, __m128 bIm, __m128 aRe,
                            __m128 aIm) {
    store2(buffer + 2 * i, _mm_unpacklo_ps(bRe, bIm));
    store2(buffer + 2 * i + 4, _mm_unpackhi_ps(bRe, bIm));
    const __m128 a01 = _mm_unpacklo_ps(aRe, aIm);
    const __m128 a23 = _mm_unpackhi_ps(aRe, aIm);
    store2(buffer + 2 * (j - 1), _mm_shuffle_ps(a01, a01, _MM_SHUFFLE(1, 0, 3, 2)));
    store2(buffer + 2 * (j - 3), _mm_shuffle_ps(a23, a23, _MM_SHUFFLE(1, 0, 3, 2)));
}

unsigned splitPassSse2(float* buffer, unsigned half, float scaleFactor) {
    const float* stage = fftStageTwiddles(half);
    const __m128 d = _mm_set1_ps(scaleFactor);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    unsigned i = 1;
    for (; 2 * i + 6 < half; i += 4) {
        const unsigned j = half - i;
        const SplitLanes l = loadSplitLanes(buffer, stage, half, i, j);
        const __m128 p = _mm_mul_ps(_mm_sub_ps(l.aRe, l.bRe), d);
        const __m128 q = _mm_mul_ps(_mm_add_ps(l.aIm, l.bIm), d);
        const __m128 r = _mm_mul_ps(_mm_add_ps(l.aRe, l.bRe), d);
        const __m128 u = _mm_mul_ps(_mm_sub_ps(l.bIm, l.aIm), d);
        const __m128 t1 = _mm_add_ps(_mm_mul_ps(l.c, p), _mm_mul_ps(l.s, q));
        const __m128 t2 = _mm_sub_ps(_mm_mul_ps(l.c, q), _mm_mul_ps(l.s, p));
        storeSplitLanes(buffer, i, j, _mm_add_ps(t2, r), _mm_xor_ps(_mm_add_ps(t1, u), signBit), _mm_sub_ps(r, t2),
                        _mm_sub_ps(u, t1));
    }
    return i;
}

unsigned mergePassSse2(float* buffer, unsigned half) {
    const float* stage = fftStageTwiddles(half);
    const __m128 minusHalf = _mm_set1_ps(-0.5f);
    const __m128 plusHalf = _mm_set1_ps(0.5f);
    unsigned i = 1;
    for (; 2 * i + 6 < half; i += 4) {
        const unsigned j = half - i;
        const SplitLanes l = loadSplitLanes(buffer, stage, half, i, j);
        const __m128 p = _mm_mul_ps(_mm_sub_ps(l.aRe, l.bRe), minusHalf);
        const __m128 q = _mm_mul_ps(_mm_add_ps(l.aIm, l.bIm), plusHalf);
        const __m128 r = _mm_mul_ps(_mm_add_ps(l.aRe, l.bRe), plusHalf);
        const __m128 u = _mm_mul_ps(_mm_sub_ps(l.aIm, l.bIm), plusHalf);
        const __m128 u1 = _mm_sub_ps(_mm_mul_ps(l.c, p), _mm_mul_ps(l.s, q));
        const __m128 u2 = _mm_add_ps(_mm_mul_ps(l.c, q), _mm_mul_ps(l.s, p));
        storeSplitLanes(buffer, i, j, _mm_add_ps(u2, r), _mm_add_ps(u1, u), _mm_sub_ps(r, u2), _mm_sub_ps(u1, u));
    }
    return i;
}

#endif  // QSM_FFT_SSE2

}  // namespace

namespace fft_detail {

bool pathRuns(Path path) {
    switch (path) {
        case Path::Scalar:
            return true;
        case Path::Sse2:
#ifdef QSM_FFT_SSE2
            return true;
#else
            return false;
#endif
        case Path::Avx:
            return QSM_FFT_HAS_AVX_KERNELS && cpuRunsAvx();
    }
    return false;
}

Path chosenPath() {
    static const Path chosen = pathRuns(Path::Avx) ? Path::Avx : pathRuns(Path::Sse2) ? Path::Sse2 : Path::Scalar;
    return chosen;
}

void complexFftOn(Path path, float* buffer, unsigned count, int32_t direction) {
    if (!isPowerOfTwoIn(count, COMPLEX_FFT_MIN_COUNT, COMPLEX_FFT_MAX_COUNT)) return;
    const float* twiddles = fftTwiddleTable();
#if QSM_FFT_HAS_AVX_KERNELS
    if (path == Path::Avx && count >= 64) {
        complexFftAvx(buffer, count, direction == -1, twiddles);
        return;
    }
#endif
#ifdef QSM_FFT_SSE2
    if (path != Path::Scalar && count >= 16) {
        if (direction == -1)
            complexFftSse2<true>(buffer, count, twiddles);
        else
            complexFftSse2<false>(buffer, count, twiddles);
        return;
    }
#endif
    (void)path;
    bitReverseScalar(buffer, count);
    butterfliesScalar(buffer, count, twiddles, direction == -1 ? -1.0f : 1.0f);
}

void realFftOn(Path path, float* buffer, unsigned n, int32_t direction, bool scale) {
    if (!isPowerOfTwoIn(n, REAL_FFT_MIN_SIZE, REAL_FFT_MAX_SIZE)) return;
    const float* twiddles = fftTwiddleTable();
    const unsigned half = n / 2;              // complex values of the inner transform
    const unsigned tableStep = 16384 / half;  // entry i * tableStep is at 2*pi*i/n

    if (direction == 1) {
        const float d = scale ? 1.0f / static_cast<float>(n) : 0.5f;
        complexFftOn(path, buffer, half, 1);
        // Split the transform of the even/odd interleaved samples into the
        // bins of the real sequence; pairs (i, half - i) are done together.
        // The vector loops take their twiddles from the stage table, which
        // covers FFT_STAGE_MIN_HALF..FFT_STAGE_MAX_HALF; other sizes take the
        // scalar loop.
        unsigned i = 1;
        const bool staged = half >= FFT_STAGE_MIN_HALF && half <= FFT_STAGE_MAX_HALF;
#if QSM_FFT_HAS_AVX_KERNELS
        if (path == Path::Avx && staged) i = splitPassAvx(buffer, half, d);
#endif
#ifdef QSM_FFT_SSE2
        if (path == Path::Sse2 && staged) i = splitPassSse2(buffer, half, d);
#endif
        for (; i <= half / 2; ++i) {
            const unsigned j = half - i;
            const float c = twiddles[2 * i * tableStep];
            const float s = twiddles[2 * i * tableStep + 1];
            const float are = buffer[2 * j], aim = buffer[2 * j + 1];
            const float bre = buffer[2 * i], bim = buffer[2 * i + 1];
            const float p = (are - bre) * d;
            const float q = (aim + bim) * d;
            const float r = (are + bre) * d;
            const float u = (bim - aim) * d;
            const float t1 = c * p + s * q;
            const float t2 = c * q - s * p;
            buffer[2 * i] = t2 + r;
            buffer[2 * i + 1] = -(t1 + u);
            buffer[2 * j] = r - t2;
            buffer[2 * j + 1] = u - t1;
        }
        const float a = buffer[0];
        const float b = buffer[1];
        buffer[n] = (a - b) * d;
        buffer[n + 1] = 0.0f;
        buffer[0] = (a + b) * d;
        buffer[1] = 0.0f;
    } else {
        // Merge the bins back into the transform of the interleaved samples.
        unsigned i = 1;
        const bool staged = half >= FFT_STAGE_MIN_HALF && half <= FFT_STAGE_MAX_HALF;
#if QSM_FFT_HAS_AVX_KERNELS
        if (path == Path::Avx && staged) i = mergePassAvx(buffer, half);
#endif
#ifdef QSM_FFT_SSE2
        if (path == Path::Sse2 && staged) i = mergePassSse2(buffer, half);
#endif
        for (; i <= half / 2; ++i) {
            const unsigned j = half - i;
            const float c = twiddles[2 * i * tableStep];
            const float s = twiddles[2 * i * tableStep + 1];
            const float are = buffer[2 * j], aim = buffer[2 * j + 1];
            const float bre = buffer[2 * i], bim = buffer[2 * i + 1];
            const float p = (are - bre) * -0.5f;
            const float q = (aim + bim) * 0.5f;
            const float r = (are + bre) * 0.5f;
            const float u = (aim - bim) * 0.5f;
            const float u1 = c * p - s * q;
            const float u2 = c * q + s * p;
            buffer[2 * i] = u2 + r;
            buffer[2 * i + 1] = u1 + u;
            buffer[2 * j] = r - u2;
            buffer[2 * j + 1] = u1 - u;
        }
        const float a = buffer[0];
        const float b = buffer[n];
        buffer[0] = b + a;
        buffer[1] = a - b;
        complexFftOn(path, buffer, half, -1);
    }
}

}  // namespace fft_detail

void complexFft(float* buffer, unsigned count, int32_t direction) {
    fft_detail::complexFftOn(fft_detail::chosenPath(), buffer, count, direction);
}

void realFft(float* buffer, unsigned n, int32_t direction, bool scale) {
    fft_detail::realFftOn(fft_detail::chosenPath(), buffer, n, direction, scale);
}

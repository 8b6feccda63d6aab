// The FFT's vector passes, written once for any vector width: the complex
// transform and the real transform's split and merge loops, on a vector
// type V such as simd::Sse2 (simd_sse2.h) or simd::Avx (simd_avx.h), with W =
// V::kWidth floats per vector. fft.cpp instantiates them for SSE2, fft_avx.cpp
// for AVX.
//
// Every butterfly computes exactly the float operations of the plain radix-2
// algorithm (T = w * value(j) as wr*jr - wi*ji, wi*jr + wr*ji; then
// value(i) - T and value(i) + T), with the same twiddles from FftTwiddleTable.
// The passes only change the order in which independent butterflies run and
// how values sit in registers:
// - the bit reversal works on W x W tiles of complex values and runs the
//   first log2(W) stages on the way, across whole rows of a tile (the values
//   a butterfly of those stages joins lie in different rows of the same
//   column), then transposes the tile;
// - from the stage that joins transforms of W values on, the values sit in
//   groups of W with their real parts first (W real parts, then W imaginary
//   parts, in the place of W interleaved complex values): a complex product
//   is then four multiplies and two adds for W values, with the plain
//   algorithm's operations lane by lane. Two stages are fused into one pass
//   over the data (the radix-4 shape), so that a value is loaded and stored
//   once per two stages, with twiddles from the table laid out by stage
//   (fftStageTwiddles); the early stages run on cache-sized blocks; the last
//   pass interleaves again;
// - the real transform's split and merge loops run W pairs (i, half - i) at
//   a time.
// Results therefore equal the plain algorithm's float for float, except that
// twiddles of exactly (1, 0) in the first stages are applied without
// multiplying (which can only change the sign of a zero, or a non-finite
// input's NaN pattern).
//
// Everything here is a member of the class template (and the bit-reversal
// lookup it uses has internal linkage), so each instruction set gets its own
// functions: an AVX instantiation never stands in for an SSE2 one at link
// time. Include this header only after the standard headers it uses
// (<cstddef>, <utility>) and fft_twiddle_table.h, so that a file that
// includes it below a target pragma compiles nothing else for that target.
//
// Real-time contract: in place on the caller's buffer, no allocation, no
// lock, no state; only the load-time twiddle tables are read.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "spectral/core/fft_bit_reversal.h"
#include "spectral/core/fft_twiddle_table.h"

namespace fft_detail {

template <class V>
struct VectorFft {
    using Vec = typename V::Vec;
    static constexpr unsigned W = V::kWidth;
    static constexpr unsigned kTileStages = W == 4 ? 2 : W == 8 ? 3 : 0;  // log2(W)
    static_assert(kTileStages != 0, "vectors of 4 or 8 floats");
    static_assert(W >= FFT_STAGE_MIN_HALF, "the stage twiddle table starts at FFT_STAGE_MIN_HALF");

    // The smallest complex transform the passes take: one tile.
    static constexpr unsigned kMinCount = W * W;

    // The complex transform of `count` interleaved values (a power of two from
    // kMinCount to 16384), direction -1 when `inverse`, else 1.
    static void complexFft(float* buffer, unsigned count, bool inverse, const float* twiddles) {
        if (inverse)
            transform<true>(buffer, count, twiddles);
        else
            transform<false>(buffer, count, twiddles);
    }

    // The real transform's split (forward) and merge (inverse) loops over the
    // pairs (i, half - i), W at a time from i = 1 up to the middle pair
    // (half / 2, half / 2), for `half` from FFT_STAGE_MIN_HALF to
    // FFT_STAGE_MAX_HALF (their twiddles are that stage's). Each lane runs
    // the scalar formulas of fft.cpp unchanged; each returns the first i
    // left for the caller's scalar loop (none from half = 2 * W on).
    static unsigned splitPass(float* buffer, unsigned half, float scaleFactor) {
        const Vec d = V::broadcast(scaleFactor);
        PairCursor at(buffer, half);
        for (; at.fits(); at.next()) {
            const Pairs l = at.load();
            const Vec p = V::mul(V::sub(l.aRe, l.bRe), d);
            const Vec q = V::mul(V::add(l.aIm, l.bIm), d);
            const Vec r = V::mul(V::add(l.aRe, l.bRe), d);
            const Vec u = V::mul(V::sub(l.bIm, l.aIm), d);
            const Vec t1 = V::add(V::mul(l.c, p), V::mul(l.s, q));
            const Vec t2 = V::sub(V::mul(l.c, q), V::mul(l.s, p));
            at.store(V::add(t2, r), V::negate(V::add(t1, u)), V::sub(r, t2), V::sub(u, t1));
        }
        return at.i;
    }

    static unsigned mergePass(float* buffer, unsigned half) {
        const Vec minusHalf = V::broadcast(-0.5f);
        const Vec plusHalf = V::broadcast(0.5f);
        PairCursor at(buffer, half);
        for (; at.fits(); at.next()) {
            const Pairs l = at.load();
            const Vec p = V::mul(V::sub(l.aRe, l.bRe), minusHalf);
            const Vec q = V::mul(V::add(l.aIm, l.bIm), plusHalf);
            const Vec r = V::mul(V::add(l.aRe, l.bRe), plusHalf);
            const Vec u = V::mul(V::sub(l.aIm, l.bIm), plusHalf);
            const Vec u1 = V::sub(V::mul(l.c, p), V::mul(l.s, q));
            const Vec u2 = V::add(V::mul(l.c, q), V::mul(l.s, p));
            at.store(V::add(u2, r), V::add(u1, u), V::sub(r, u2), V::sub(u1, u));
        }
        return at.i;
    }

private:
    static unsigned log2Of(unsigned powerOfTwo) {
        unsigned bits = 0;
        while ((1u << bits) < powerOfTwo) ++bits;
        return bits;
    }

    // A 32-bit x86 build has eight vector registers, x86-64 sixteen. With
    // eight, a radix-4 block's eight values and six twiddle vectors do not
    // fit: left to itself the compiler keeps the twiddles in registers and
    // spills values, or reads every loaded value again from memory for each
    // use, so that the loads and stores, not the arithmetic, set the pace.
    // There the passes follow a plan for eight registers: the twiddles are
    // read from the table in every block where they are used (a read each,
    // no spill), the loaded values stay in registers (held), and a block's
    // work is ordered so that at most eight vectors are live at once.
    static constexpr bool kFewRegisters =
#if defined(__i386__) || defined(_M_IX86)
        true;
#else
        false;
#endif

    // With few registers: marks the pointer as changed (no instruction is
    // emitted), so that the compiler neither moves the loads through it out
    // of the loop nor merges them with earlier ones.
    template <class T>
    static void reloadedEachStep(T*& pointer) {
#if defined(__GNUC__) && defined(__i386__)
        asm volatile("" : "+r"(pointer));
#else
        (void)pointer;
#endif
    }

    // With few registers: a value the compiler must keep in a register once
    // loaded, rather than read it again from memory for each use.
    static Vec held(Vec v) {
#if defined(__GNUC__) && defined(__i386__)
        asm("" : "+x"(v));
#endif
        return v;
    }

    // -----------------------------------------------------------------------
    // Bit reversal with the first stages, on interleaved complex values.

    // One twiddle for every value of a row: re = wr in every lane, im = (-wi,
    // wi, ...) with the direction's sign in wi, so that w * v is
    // v * re + swap(v) * im = (vr*wr + vi*(-wi), vi*wr + vr*wi), which rounds
    // as the plain (wr*vr - wi*vi, wi*vr + wr*vi).
    struct RowTwiddle {
        Vec re;
        Vec im;
    };

    static RowTwiddle rowTwiddle(const float* twiddles, unsigned entry, bool inverse) {
        const float wr = twiddles[2 * entry];
        const float s = twiddles[2 * entry + 1];
        const float wi = inverse ? -s : s;
        return RowTwiddle{V::broadcast(wr), V::alternate(-wi, wi)};
    }

    // The twiddles of the tile stages: the stage joining transforms of `half`
    // values uses entry m * (16384 / half) at offset m, kept at index half + m
    // (offset 0, entry 0, is exactly (1, 0) and not kept).
    struct TileTwiddles {
        RowTwiddle w[W];
    };

    static constexpr unsigned highestPowerOfTwoIn(unsigned value) {
        unsigned power = 1;
        while (2 * power <= value) power *= 2;
        return power;
    }

    template <unsigned index>
    static void setTileTwiddle(TileTwiddles& t, const float* twiddles, bool inverse) {
        constexpr unsigned half = highestPowerOfTwoIn(index);
        constexpr unsigned m = index - half;
        if constexpr (half >= 2 && m != 0) t.w[index] = rowTwiddle(twiddles, m * (16384 / half), inverse);
    }

    template <std::size_t... index>
    static void setTileTwiddles(TileTwiddles& t, const float* twiddles, bool inverse, std::index_sequence<index...>) {
        (setTileTwiddle<index>(t, twiddles, inverse), ...);
    }

    // Butterfly k of the stage joining transforms of `half` values, across
    // the rows of a tile: rows i and i + half, a + t and a - t with t = w * b.
    template <unsigned half, std::size_t k>
    static void tileButterfly(Vec (&x)[W], const TileTwiddles& w) {
        constexpr unsigned m = k % half;
        constexpr unsigned i = (k / half) * 2 * half + m;
        Vec t;
        if constexpr (m == 0)
            t = x[i + half];
        else
            t = V::add(V::mul(x[i + half], w.w[half + m].re), V::mul(V::swapParts(x[i + half]), w.w[half + m].im));
        x[i + half] = V::sub(x[i], t);
        x[i] = V::add(x[i], t);
    }

    template <unsigned half, std::size_t... k>
    static void tileStage(Vec (&x)[W], const TileTwiddles& w, std::index_sequence<k...>) {
        (tileButterfly<half, k>(x, w), ...);
    }

    template <std::size_t... s>
    static void tileStages(Vec (&x)[W], const TileTwiddles& w, std::index_sequence<s...>) {
        (tileStage<(1u << s)>(x, w, std::make_index_sequence<W / 2>()), ...);
    }

    // Where the columns of half a tile go: column c to output row rev c.
    struct ColumnRows {
        float* p[W / 2];
    };

    template <std::size_t... c>
    static ColumnRows columnRows(float* out, unsigned outStride, std::index_sequence<c...>) {
        return ColumnRows{{(out + reverseLowBits(c, kTileStages) * outStride)...}};
    }

    // A tile's W rows as loaded, two vectors (W complex values) a row: row r,
    // columns h * W / 2 .. at v[2 * r + h].
    struct HeldTile {
        Vec v[2 * W];
    };

    template <std::size_t... k>
    static HeldTile holdTile(const float* in, unsigned inStride, std::index_sequence<k...>) {
        return HeldTile{{V::load(in + (k / 2) * inStride + (k % 2) * W)...}};
    }

    // An index is (a, m, c): a the top log2(W) bits, c the bottom log2(W),
    // m the bits between; it reverses to (rev c, rev m, rev a). So output
    // tile m' (rows a', columns c') takes input tile rev m', row rev c',
    // column rev a'. Output row a' is a group of W values in final position,
    // on which the first stages run: butterflies between its positions c',
    // that is between input rows, for half a tile's columns at once (one
    // register per row). A transpose then turns each column into an output
    // row (column c into row rev c), stored as a group. This is half `h` of a
    // held tile (columns h * W / 2 ..); the second half's columns are the odd rows.
    template <unsigned h, std::size_t... c>
    static void halfTileToGroups(const HeldTile& tile, float* out, unsigned outStride, const TileTwiddles& w,
                                 std::index_sequence<c...>) {
        Vec x[W] = {tile.v[2 * reverseLowBits(c, kTileStages) + h]...};
        tileStages(x, w, std::make_index_sequence<kTileStages>());
        V::storeColumns(x, columnRows(out + h * outStride, outStride, std::make_index_sequence<W / 2>()).p);
    }

    // A held tile to its output tile, rows outStride floats apart.
    static void tileToGroups(const HeldTile& tile, float* out, unsigned outStride, const TileTwiddles& w) {
        halfTileToGroups<0>(tile, out, outStride, w, std::make_index_sequence<W>());
        halfTileToGroups<1>(tile, out, outStride, w, std::make_index_sequence<W>());
    }

    static void bitReverseAndFirstStages(float* buffer, unsigned count, const TileTwiddles& w) {
        const unsigned middleBits = log2Of(count) - 2 * kTileStages;
        const unsigned rowStride = 2 * (count / W);  // floats between rows a
        for (unsigned m = 0; m < (1u << middleBits); ++m) {
            const unsigned mr = middleBits == 0 ? 0 : reverseLowBits(m, middleBits);
            if (m > mr) continue;  // done with its partner
            float* p = buffer + 2 * W * m;
            float* q = buffer + 2 * W * mr;
            // Output tile m comes from input tile mr and output tile mr from
            // input tile m: tile mr is held in registers (where the compiler
            // runs short of them it keeps the rest on the stack), so that tile
            // m's output can overwrite it, and then goes out to tile m.
            const HeldTile fromQ = holdTile(q, rowStride, std::make_index_sequence<2 * W>());
            if (m != mr) tileToGroups(holdTile(p, rowStride, std::make_index_sequence<2 * W>()), q, rowStride, w);
            tileToGroups(fromQ, p, rowStride, w);
        }
    }

    // -----------------------------------------------------------------------
    // Stages from half = W on, values in groups of W, real parts first.

    struct Group {
        Vec re;
        Vec im;
    };

    static Group loadGroup(const float* p) { return Group{V::load(p), V::load(p + W)}; }
    static Group held(const Group& g) { return Group{held(g.re), held(g.im)}; }

    template <bool interleave>
    static void storeGroup(float* p, const Group& v) {
        if (interleave) {
            V::storeInterleaved(p, v.re, v.im);
        } else {
            V::store(p, v.re);
            V::store(p + W, v.im);
        }
    }

    // w * v lane by lane: (wr*vr - wi*vi, wi*vr + wr*vi), where wi is the
    // table's sine w.im, negated for the inverse direction. The negation is
    // folded into the operations: wr*vr + s*vi and wr*vi - s*vr round exactly
    // as wr*vr - (-s)*vi and (-s)*vr + wr*vi.
    template <bool inverse>
    static Group multiply(const Group& v, const Group& w) {
        if (inverse)
            return Group{V::add(V::mul(w.re, v.re), V::mul(w.im, v.im)),
                         V::sub(V::mul(w.re, v.im), V::mul(w.im, v.re))};
        return Group{V::sub(V::mul(w.re, v.re), V::mul(w.im, v.im)),
                     V::add(V::mul(w.im, v.re), V::mul(w.re, v.im))};
    }

    static Group add(const Group& a, const Group& b) { return Group{V::add(a.re, b.re), V::add(a.im, b.im)}; }
    static Group sub(const Group& a, const Group& b) { return Group{V::sub(a.re, b.re), V::sub(a.im, b.im)}; }

    // Stages `half` and 2 * half fused (half >= W), on blocks of 4 * half
    // values: quarters a, b, c, d; stage one joins (a, b) and (c, d) with w1,
    // stage two joins (a, c) with w2 and (b, d) with w3.
    template <bool interleaveOut, bool inverse>
    static void radix4Pass(float* buffer, unsigned count, unsigned half) {
        const unsigned quarter = 2 * half;             // floats between quarters
        const float* s1 = fftStageTwiddles(half);      // stage one
        const float* s2 = fftStageTwiddles(2 * half);  // stage two: offsets m (w2) and m + half (w3)
        float* const end = buffer + 2 * count;
        for (unsigned m = 0; m < half; m += W) {
            Radix4Twiddles w(s1 + m, s2 + m, half);
            for (float* p = buffer + 2 * m; p < end; p += 8 * half) {
                w.nextBlock();
                if constexpr (kFewRegisters) {
                    radix4BlockInEight<interleaveOut, inverse>(p, quarter, w);
                } else {
                    // Ordered so that few values are live at once: the
                    // (c, d) half first, down to its two products for stage
                    // two, then the (a, b) half.
                    const Group c = loadGroup(p + 2 * quarter);
                    const Group dw = multiply<inverse>(loadGroup(p + 3 * quarter), w.first());
                    const Group cw = multiply<inverse>(add(c, dw), w.second());
                    const Group dw3 = multiply<inverse>(sub(c, dw), w.third());
                    const Group a = loadGroup(p);
                    const Group bw = multiply<inverse>(loadGroup(p + quarter), w.firstAgain());
                    const Group a1 = add(a, bw);
                    storeGroup<interleaveOut>(p + 2 * quarter, sub(a1, cw));
                    storeGroup<interleaveOut>(p, add(a1, cw));
                    const Group b1 = sub(a, bw);
                    storeGroup<interleaveOut>(p + 3 * quarter, sub(b1, dw3));
                    storeGroup<interleaveOut>(p + quarter, add(b1, dw3));
                }
            }
        }
    }

    // The same block planned for eight registers: the (c, d) half first,
    // down to its two products for stage two, then b's product, with at most
    // eight vectors live (the twiddles come from memory).
    template <bool interleaveOut, bool inverse, class Twiddles>
    static void radix4BlockInEight(float* p, unsigned quarter, const Twiddles& w) {
        const Group dw = multiply<inverse>(held(loadGroup(p + 3 * quarter)), w.first());
        const Group c = held(loadGroup(p + 2 * quarter));
        const Group c1 = add(c, dw);
        const Group d1 = sub(c, dw);
        const Group cw = multiply<inverse>(c1, w.second());
        const Group dw3 = multiply<inverse>(d1, w.third());
        const Group bw = multiply<inverse>(held(loadGroup(p + quarter)), w.firstAgain());
        if (!interleaveOut) {
            // The real parts, then the imaginary parts: the sums and
            // differences keep them apart, and six of the eight registers
            // then hold the three products.
            radix4Sums(p, quarter, bw.re, cw.re, dw3.re);
            radix4Sums(p + W, quarter, bw.im, cw.im, dw3.im);
        } else {
            // Interleaved output needs the real and imaginary parts together,
            // one register too many: a1 waits in a's place (read already)
            // while b's and d's outputs go out.
            const Group a = loadGroup(p);
            const Group b1 = sub(a, bw);
            storeGroup<false>(p, add(a, bw));
            storeGroup<true>(p + 3 * quarter, sub(b1, dw3));
            storeGroup<true>(p + quarter, add(b1, dw3));
            float* again = p;
            reloadedEachStep(again);
            const Group a1 = loadGroup(again);
            storeGroup<true>(p + 2 * quarter, sub(a1, cw));
            storeGroup<true>(p, add(a1, cw));
        }
    }

    // A radix-4 pass's twiddles at offset m: w1 for stage one, w2 and w3 for
    // stage two, from the stage tables at offset m (s1, s2). Loaded once and
    // kept in registers for all the blocks that share them; with few
    // registers, read from the tables again in each block where they are
    // used (nextBlock marks the table pointer as changed).
    struct HeldTwiddles {
        HeldTwiddles(const float* s1, const float* s2, unsigned half)
            : w1{V::load(s1), V::load(s1 + half)},
              w2{V::load(s2), V::load(s2 + 2 * half)},
              w3{V::load(s2 + half), V::load(s2 + 3 * half)} {}
        void nextBlock() {}
        Group first() const { return w1; }
        Group firstAgain() const { return w1; }
        Group second() const { return w2; }
        Group third() const { return w3; }
        Group w1, w2, w3;
    };
    struct ReadTwiddles {
        // The stage tables of half and 2 * half lie one after the other
        // (fft_twiddle_table.h), so that all six twiddles are at multiples
        // of half from one pointer.
        ReadTwiddles(const float* s1, const float*, unsigned half) : t(s1), half(half) {}
        void nextBlock() { reloadedEachStep(t); }
        Group first() const { return held(Group{V::load(t), V::load(t + half)}); }
        // w1 for its second use (b's product), not held: the compiler may
        // read it again or keep it, whichever leaves the values their
        // registers.
        Group firstAgain() const { return Group{V::load(t), V::load(t + half)}; }
        Group second() const { return held(Group{V::load(t + 2 * half), V::load(t + 4 * half)}); }
        Group third() const { return held(Group{V::load(t + 3 * half), V::load(t + 5 * half)}); }
        const float* t;  // stage one's table at offset m
        unsigned half;
    };
    using Radix4Twiddles = std::conditional_t<kFewRegisters, ReadTwiddles, HeldTwiddles>;

    // Both stages' sums and differences of one part (real or imaginary) of
    // a radix-4 block at p, given b's, c's and d's products: a1 = a + bw and
    // b1 = a - bw, then a1 -+ cw to quarters c and a, b1 -+ dw3 to d and b.
    static void radix4Sums(float* p, unsigned quarter, Vec bw, Vec cw, Vec dw3) {
        const Vec a = held(V::load(p));
        const Vec a1 = V::add(a, bw);
        const Vec b1 = V::sub(a, bw);
        V::store(p + 2 * quarter, V::sub(a1, cw));
        V::store(p, V::add(a1, cw));
        V::store(p + 3 * quarter, V::sub(b1, dw3));
        V::store(p + quarter, V::add(b1, dw3));
    }

    // One radix-2 stage (half >= W).
    template <bool interleaveOut, bool inverse>
    static void radix2Pass(float* buffer, unsigned count, unsigned half) {
        const float* stage = fftStageTwiddles(half);
        float* const end = buffer + 2 * count;
        for (unsigned m = 0; m < half; m += W) {
            const Group w{V::load(stage + m), V::load(stage + half + m)};
            for (float* p = buffer + 2 * m; p < end; p += 4 * half) {
                const Group a = loadGroup(p);
                const Group product = multiply<inverse>(held(loadGroup(p + 2 * half)), w);
                storeGroup<interleaveOut>(p + 2 * half, sub(a, product));
                storeGroup<interleaveOut>(p, add(a, product));
            }
        }
    }

    // Stages half = firstHalf, 2 * firstHalf, ... below endHalf (firstHalf >=
    // W), on `count` values, two stages per pass. An odd stage out runs
    // first, as a radix-2 pass at the smallest half, where many blocks share
    // each twiddle. With `last`, the final pass stores the values interleaved.
    template <bool inverse>
    static void middleStages(float* buffer, unsigned count, unsigned firstHalf, unsigned endHalf, bool last) {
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

    // The stages that join transforms smaller than a cache block (at most
    // 2048 values, 16 KB: half a common first-level cache, which leaves room
    // for the twiddles) run block by block, so that their passes stay in that
    // cache; only the last stages sweep the whole buffer. For 4096 values
    // this costs a lone radix-2 pass more and is still faster than sweeping
    // 32 KB five times. Larger counts take a block whose stages pair up
    // with the outer ones into radix-4 passes.
    static unsigned cacheBlockFor(unsigned count) {
        if (count <= 4096) return count <= 2048 ? count : 2048;
        return (log2Of(count) & 1) != 0 ? 2048 : 4096;
    }

    template <bool inverse>
    static void transform(float* buffer, unsigned count, const float* twiddles) {
        TileTwiddles tileTwiddles;  // only the entries the tile stages read are set
        setTileTwiddles(tileTwiddles, twiddles, inverse, std::make_index_sequence<W>());
        bitReverseAndFirstStages(buffer, count, tileTwiddles);
        const unsigned block = cacheBlockFor(count);
        for (unsigned start = 0; start < count; start += block)
            middleStages<inverse>(buffer + 2 * start, block, W, block, block == count);
        if (block < count) middleStages<inverse>(buffer, count, block, count, true);
    }

    // -----------------------------------------------------------------------
    // The split and merge loops' lanes: values i.. and their partners
    // half - i.., real and imaginary parts apart, with the twiddles of pairs
    // i.., which are consecutive in the stage table of `half`.

    struct Pairs {
        Vec aRe, aIm, bRe, bIm, c, s;
    };

    // Walks the pairs W at a time from i = 1 while the last pair i + W - 1
    // is at most the middle one, by pointers (fewer instructions per step than
    // indexes): `b` at value i, `a` at the lowest of the partners half - i ..
    // half - i - (W - 1), `c` and `s` at the twiddles of pair i. As i starts
    // at 1 and half / 2 is a multiple of W, the last step ends exactly on the
    // middle pair, whose value is then both the last of the W values and the
    // first of the partners: both lanes compute the same, and the partners
    // are stored last, so that, as in the scalar loop, the partner's result
    // is the one that stays.
    struct PairCursor {
        PairCursor(float* buffer, unsigned half)
            : i(1),
              end(half / 2 >= W ? half / 2 - W + 2 : 1),
              b(buffer + 2),
              a(buffer + 2 * (half >= W ? half - W : 0)),
              c(fftStageTwiddles(half) + 1),
              s(c + half) {}

        // i + W - 1 <= half / 2 (no step at all when half / 2 < W).
        bool fits() const { return i < end; }
        void next() {
            i += W;
            b += 2 * W;
            a -= 2 * W;
            c += W;
            s += W;
        }
        Pairs load() const {
            Pairs l;
            l.c = V::load(c);
            l.s = V::load(s);
            V::loadInterleaved(b, l.bRe, l.bIm);
            V::loadInterleavedReversed(a, l.aRe, l.aIm);
            return l;
        }
        // The partners last (see above).
        void store(Vec bRe, Vec bIm, Vec aRe, Vec aIm) const {
            V::storeInterleaved(b, bRe, bIm);
            V::storeInterleavedReversed(a, aRe, aIm);
        }

        unsigned i;
        const unsigned end;
        float* b;
        float* a;
        const float* c;
        const float* s;
    };
};

}  // namespace fft_detail

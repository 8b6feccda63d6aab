// A FIR filter of up to 1024 taps with no latency, at a fraction of the cost
// of the direct form: the first B taps (the head) run as a direct form over
// the input history, a group of outputs at a time; the rest (the tail) run
// as a uniformly partitioned FFT convolution in blocks of B samples
// (transforms of 2B points), computed when a block of input is complete.
// Taps p*B..p*B + B - 1 (p >= 1) reach a block's samples only from p blocks
// after the block's first sample, so the block that completes now is owed
// to outputs from the next sample on: nothing is delayed. Filters up to a
// threshold length run as the head alone.
//
// Output sample n is the sum over j of taps[j] * x[n - j], each input sample
// x[m] taken with the taps that were current when it came in: new taps act
// from the next sample on, while every earlier sample's products with the
// old taps still reach the coming outputs (what a transposed direct form
// does when its taps are swapped). So a change first books what the input so
// far still owes the coming outputs under the old taps: the current block's
// samples through the old tail into the delay line, the last B - 1 samples'
// remaining head products into the line of sums, and those samples are then
// zeroed where the new taps would see them.
//
// Layout: `history` holds the previous and the current block's input, the
// current block's first sample at index B. `sums` holds 2B partial sums of
// the coming outputs (index 0: the current block's first output): the tail's
// inverse transform adds 2B samples at each block boundary, after which the
// line moves on by B. The tail keeps one spectrum per partition and a
// frequency-domain delay line of output slots, slot s summing everything due
// from block s on (split re/im rows as spectrum_multiply_add.h wants).
//
// Input below TINY_LEVEL is taken as zero (denormal products are slow).
//
// A NaN or infinite input sample at m reaches exactly outputs m..m + L - 1,
// each as the sum above gives it in float (NaN, or the infinity of the
// products' one sign). The head sees it as it is; the tail's transforms
// would smear it over whole blocks, so the tail takes it as 0 and its
// products with taps B..L - 1 are booked instead, when it comes in, into a
// line of marks that the coming outputs add; nothing is booked or read while
// the input stays finite.
//
// Real-time contract: every buffer is a fixed array inside the object, sized
// for the longest filter; nothing ever allocates. setLength and setTaps run
// in the same thread as process: setTaps costs one forward transform per
// partition and up to B^2/2 multiply-adds (inside a block one more transform
// and a pass over the delay line). A non-finite input sample costs L - B
// multiply-adds more.
#pragma once

#include <cstdint>

namespace partitioned_fir_detail {

constexpr int32_t MAX_TAPS = 1024;
constexpr int32_t MIN_PARTITION = 16;
constexpr int32_t MAX_PARTITION = 256;
// Outputs the head computes at once; history and sums have this much slack.
constexpr int32_t HEAD_GROUP = 16;

// Floats of one split spectrum row of a partition of b samples: b + 1 bins
// padded to a multiple of four.
constexpr int32_t strideFor(int32_t b) { return b + 4; }

// Floats of the partition spectra (and of the delay line) at the partition
// size that needs the most.
constexpr int32_t spectrumFloats() {
    int32_t most = 0;
    for (int32_t b = MIN_PARTITION; b <= MAX_PARTITION; b *= 2) {
        const int32_t f = (MAX_TAPS / b - 1) * 2 * strideFor(b);
        if (f > most) most = f;
    }
    return most;
}

// The head's direct form, written once over a vector type V of one or four
// floats (simd_scalar.h, simd_sse2.h): out[i] = (the sum over j < b of
// taps[j] x[t - j]) + sums[t] for t = begin + i, begin <= t < end, where
// headTaps[4j .. 4j + 3] hold taps[j] four times, x reaches back b - 1
// samples before x[begin], and x and sums have HEAD_GROUP floats of slack
// after `end`.
//
// Sixteen outputs at once, each one sum over the taps in order: each tap is
// loaded once for all sixteen. Then fours, each the sum over the even taps
// plus the sum over the odd ones; a last four past `end` reads the slack
// and keeps only its first outputs. Every output gets the same float
// operations in the same order whatever V's width, so every instance gives
// the same floats. The loops over a group's vectors are unrolled, so that
// the group's sums stay in registers.
template <class V>
void headOutputs(const float* headTaps, int32_t b, const float* x, const float* sums, int32_t begin, int32_t end,
                 float* out) {
    using Vec = typename V::Vec;
    constexpr int32_t W = static_cast<int32_t>(V::kWidth);
    static_assert(W == 1 || W == 4, "taps are stored four times");
    constexpr int32_t kSixteen = HEAD_GROUP / W;  // vectors of sixteen outputs
    constexpr int32_t kFour = 4 / W;              // vectors of four outputs
    int32_t t = begin;
    for (; end - t >= HEAD_GROUP; t += HEAD_GROUP, out += HEAD_GROUP) {
        Vec a[kSixteen];
        #pragma GCC unroll 16
        for (Vec& v : a) v = V::broadcast(0.0f);
        const float* xt = x + t;
        for (int32_t j = 0; j < b; ++j) {
            const Vec k = V::load(headTaps + 4 * j);
            const float* xj = xt - j;
            #pragma GCC unroll 16
            for (int32_t v = 0; v < kSixteen; ++v) a[v] = V::add(a[v], V::mul(k, V::load(xj + v * W)));
        }
        #pragma GCC unroll 16
        for (int32_t v = 0; v < kSixteen; ++v) V::store(out + v * W, V::add(a[v], V::load(sums + t + v * W)));
    }
    for (; t < end; t += 4, out += 4) {
        Vec even[kFour], odd[kFour];
        #pragma GCC unroll 16
        for (int32_t v = 0; v < kFour; ++v) even[v] = odd[v] = V::broadcast(0.0f);
        const float* xt = x + t;
        int32_t j = 0;
        for (; j + 2 <= b; j += 2) {
            const Vec k0 = V::load(headTaps + 4 * j), k1 = V::load(headTaps + 4 * j + 4);
            #pragma GCC unroll 16
            for (int32_t v = 0; v < kFour; ++v) {
                even[v] = V::add(even[v], V::mul(k0, V::load(xt - j + v * W)));
                odd[v] = V::add(odd[v], V::mul(k1, V::load(xt - j - 1 + v * W)));
            }
        }
        if (j < b) {
            const Vec k0 = V::load(headTaps + 4 * j);
            #pragma GCC unroll 16
            for (int32_t v = 0; v < kFour; ++v) even[v] = V::add(even[v], V::mul(k0, V::load(xt - j + v * W)));
        }
        float y[4];
        float* to = end - t >= 4 ? out : y;
        #pragma GCC unroll 16
        for (int32_t v = 0; v < kFour; ++v)
            V::store(to + v * W, V::add(V::add(even[v], odd[v]), V::load(sums + t + v * W)));
        for (int32_t i = 0; to == y && i < end - t; ++i) out[i] = y[i];
    }
}

}  // namespace partitioned_fir_detail

class PartitionedFir {
public:
    static constexpr int32_t MAX_TAPS = partitioned_fir_detail::MAX_TAPS;

    PartitionedFir();
    PartitionedFir(const PartitionedFir&) = delete;
    PartitionedFir& operator=(const PartitionedFir&) = delete;

    // Sets the number of taps (a power of two from 1 to MAX_TAPS; other
    // values are ignored), all taps 0, and forgets all input.
    void setLength(int32_t taps);
    int32_t length() const { return tapCount; }

    // New taps, length() of them, from the next input sample on.
    void setTaps(const float* newTaps);

    // Filters `count` samples; `out` may be `in`. Silent while the length
    // is 0.
    void process(const float* in, float* out, int32_t count);

private:
    static constexpr int32_t MAX_B = partitioned_fir_detail::MAX_PARTITION;
    static constexpr int32_t GROUP = partitioned_fir_detail::HEAD_GROUP;
    static constexpr int32_t MAX_STRIDE = partitioned_fir_detail::strideFor(MAX_B);
    static constexpr int32_t SPECTRUM_FLOATS = partitioned_fir_detail::spectrumFloats();

    void clear();
    // Outputs position..position + count - 1 of the current block.
    void runHead(float* out, int32_t count);
    void finishBlock();
    // Outputs position..position + count - 1 take the marks due to them;
    // the non-finite ones among the block's samples there book theirs.
    void markNonFinite(float* out, int32_t count, bool nonFinite);
    // Transforms the current block's first `count` samples, zero-padded to
    // 2B, non-finite ones as 0, into inRe/inIm.
    void transformInput(int32_t count);
    float* partitionRe(int32_t j) { return spectra + j * 2 * partitioned_fir_detail::strideFor(blockSize); }
    float* slotRe(int32_t s) { return delayLine + s * 2 * partitioned_fir_detail::strideFor(blockSize); }

    int32_t tapCount;
    int32_t blockSize;       // B: head taps and tail partition size
    int32_t tailPartitions;  // partitions after the head, length / B - 1
    int32_t position;        // samples of the current block taken, 0..B - 1
    int32_t lineIndex;       // delay-line slot due at the next boundary
    int32_t markIndex;       // the mark of the next output
    int32_t marksPending;    // outputs from the next on that may carry a mark
    float taps[MAX_TAPS];
    float headTaps[4 * MAX_B];                // taps 0..B - 1, each four times
    float history[2 * MAX_B + GROUP];         // previous block, current block
    float sums[2 * MAX_B + GROUP];            // partial sums of the coming outputs
    float work[2 * MAX_B + 2];                // one transform of 2B points
    float inRe[MAX_STRIDE];                   // the input block's spectrum, split
    float inIm[MAX_STRIDE];
    float sumRe[MAX_STRIDE];                  // the due slot plus partition 1's product
    float sumIm[MAX_STRIDE];
    float spectra[SPECTRUM_FLOATS];           // partition p >= 1 at j = p - 1: rows re, im
    float delayLine[SPECTRUM_FLOATS];         // slot s: the same layout
    float marks[MAX_TAPS];                    // non-finite products due, a ring of L
};

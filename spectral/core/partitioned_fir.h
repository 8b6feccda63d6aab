// A FIR filter of up to 1024 taps with no latency, at a fraction of the cost
// of the direct form: the first B taps (the head) run sample by sample as a
// transposed direct form; the rest run as a uniformly partitioned FFT
// convolution in blocks of B samples (transforms of 2B points), computed
// when a block of input is complete. Taps p*B..p*B + B - 1 (p >= 1) act on a
// block's samples only from p blocks after the block's first sample, so the
// block that completes now is owed to outputs from the next sample on:
// nothing is delayed. Lengths up to a threshold run as the head alone.
//
// Output sample n is the sum over j of taps[j] * x[n - j], each input sample
// x[m] taken with the taps that were current when it came in: new taps act
// on the next sample, while every earlier sample's products with the old
// taps still reach the coming outputs (the behaviour of a transposed direct
// form whose taps are swapped). A change inside a block therefore first
// books the block's samples so far with the old taps.
//
// Layout: one line of 2B partial sums, position 0 being the current block's
// first output; the head adds a sample's B products into it and the tail's
// inverse transform adds 2B samples at each block boundary, after which the
// line moves on by B. The tail keeps one spectrum per partition and a
// frequency-domain delay line of output slots, slot s summing everything due
// from block s on (split re/im rows as spectrum_multiply_add.h wants).
//
// Input below TINY_LEVEL is taken as zero (denormal products are slow).
//
// Real-time contract: every buffer is a fixed array inside the object, sized
// for the longest filter; nothing ever allocates. setLength and setTaps run
// in the same thread as process: setTaps costs one forward transform per
// partition (plus one, and a pass over the delay line, inside a block).
#pragma once

#include <cstdint>

namespace partitioned_fir_detail {

constexpr int32_t MAX_TAPS = 1024;
constexpr int32_t MIN_PARTITION = 16;

// Floats of one split spectrum row of a partition of b samples: b + 1 bins
// padded to a multiple of four.
constexpr int32_t strideFor(int32_t b) { return b + 4; }

// Floats of the partition spectra (and of the delay line) at the partition
// size that needs the most.
constexpr int32_t spectrumFloats() {
    int32_t most = 0;
    for (int32_t b = MIN_PARTITION; b < MAX_TAPS; b *= 2) {
        const int32_t f = (MAX_TAPS / b - 1) * 2 * strideFor(b);
        if (f > most) most = f;
    }
    return most;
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
    void clear();
    void finishBlock();
    // Transforms in[0..count) zero-padded to 2B into inRe/inIm.
    void transformInput(const float* in, int32_t count);
    float* partitionRe(int32_t j) { return spectra + j * 2 * partitioned_fir_detail::strideFor(blockSize); }
    float* slotRe(int32_t s) { return delayLine + s * 2 * partitioned_fir_detail::strideFor(blockSize); }

    static constexpr int32_t MAX_STRIDE = partitioned_fir_detail::strideFor(MAX_TAPS / 2);
    static constexpr int32_t SPECTRUM_FLOATS = partitioned_fir_detail::spectrumFloats();

    int32_t tapCount;
    int32_t blockSize;       // B: head taps and tail partition size
    int32_t tailPartitions;  // partitions after the head, length / B - 1
    int32_t position;        // samples of the current block taken, 0..B - 1
    int32_t lineIndex;       // delay-line slot due at the next boundary
    float taps[MAX_TAPS];
    float sums[2 * MAX_TAPS];               // partial sums of the coming outputs
    float inBlock[MAX_TAPS];                // the current block's input so far
    float work[MAX_TAPS + 2];               // one transform of 2B points
    float inRe[MAX_STRIDE];                 // the input block's spectrum, split
    float inIm[MAX_STRIDE];
    float sumRe[MAX_STRIDE];                // the due slot plus partition 1's product
    float sumIm[MAX_STRIDE];
    float spectra[SPECTRUM_FLOATS];         // partition p >= 1 at j = p - 1: rows re, im
    float delayLine[SPECTRUM_FLOATS];       // slot s: the same layout
};

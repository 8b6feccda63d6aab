#include "spectral/core/partitioned_fir.h"

#include <algorithm>
#include <iterator>

#include "spectral/core/denormal_guard.h"
#include "spectral/core/fft.h"
#include "spectral/core/spectrum_multiply_add.h"
#include "spectral/core/vector_ops.h"

using partitioned_fir_detail::MIN_PARTITION;
using partitioned_fir_detail::strideFor;

namespace {

// The partition size B for a filter of `taps` taps, measured fastest on the
// SSE2 path (bench/spectral_modules): short filters run as the head alone.
int32_t partitionSizeFor(int32_t taps) {
    if (taps <= 64) return taps;
    if (taps <= 256) return 32;
    return 64;
}

}  // namespace

PartitionedFir::PartitionedFir()
    : tapCount(0), blockSize(1), tailPartitions(0), position(0), lineIndex(0) {
    std::fill(std::begin(taps), std::end(taps), 0.0f);
    std::fill(std::begin(sums), std::end(sums), 0.0f);
    std::fill(std::begin(inBlock), std::end(inBlock), 0.0f);
    std::fill(std::begin(work), std::end(work), 0.0f);
    std::fill(std::begin(inRe), std::end(inRe), 0.0f);
    std::fill(std::begin(inIm), std::end(inIm), 0.0f);
    std::fill(std::begin(sumRe), std::end(sumRe), 0.0f);
    std::fill(std::begin(sumIm), std::end(sumIm), 0.0f);
    std::fill(std::begin(spectra), std::end(spectra), 0.0f);
    std::fill(std::begin(delayLine), std::end(delayLine), 0.0f);
}

void PartitionedFir::setLength(int32_t count) {
    if (count < 1 || count > MAX_TAPS || (count & (count - 1)) != 0) return;
    tapCount = count;
    blockSize = std::max(std::min(partitionSizeFor(count), count), std::min(MIN_PARTITION, count));
    tailPartitions = count / blockSize - 1;
    std::fill(taps, taps + count, 0.0f);
    std::fill(spectra, spectra + tailPartitions * 2 * strideFor(blockSize), 0.0f);
    clear();
}

void PartitionedFir::clear() {
    position = 0;
    lineIndex = 0;
    std::fill(std::begin(sums), std::end(sums), 0.0f);
    std::fill(std::begin(inBlock), std::end(inBlock), 0.0f);
    std::fill(std::begin(delayLine), std::end(delayLine), 0.0f);
}

void PartitionedFir::setTaps(const float* newTaps) {
    if (tapCount == 0) return;
    const int32_t b = blockSize, stride = strideFor(b), n = 2 * b;
    if (tailPartitions > 0 && position > 0) {
        // The samples of this block so far are owed the old tail: book them
        // into the delay line now, and let the boundary see only the rest.
        transformInput(inBlock, position);
        int32_t slot = lineIndex;
        for (int32_t j = 0; j < tailPartitions; ++j) {
            const float* hr = partitionRe(j);
            float* sr = slotRe(slot);
            spectrumMultiplyAdd<SpectrumMac::Accumulate>(hr, hr + stride, inRe, inIm, sr, sr + stride, nullptr,
                                                         nullptr, stride);
            if (++slot == tailPartitions) slot = 0;
        }
        std::fill(inBlock, inBlock + position, 0.0f);
    }
    std::copy(newTaps, newTaps + tapCount, taps);
    // Partition p >= 1 as the plain DFT of its B taps zero-padded to 2B: the
    // unscaled transform with bins 0 and B doubled. With the input scaled
    // and the unscaled inverse, their product gives the linear convolution.
    for (int32_t j = 0; j < tailPartitions; ++j) {
        std::copy(taps + (j + 1) * b, taps + (j + 2) * b, work);
        std::fill(work + b, work + n + 2, 0.0f);
        realFft(work, static_cast<unsigned>(n), FFT_FORWARD, false);
        work[0] *= 2.0f;
        work[n] *= 2.0f;
        float* re = partitionRe(j);
        float* im = re + stride;
        for (int32_t k = 0; k <= b; ++k) {
            re[k] = work[2 * k];
            im[k] = work[2 * k + 1];
        }
        std::fill(re + b + 1, re + stride, 0.0f);
        std::fill(im + b + 1, im + stride, 0.0f);
    }
}

void PartitionedFir::process(const float* in, float* out, int32_t count) {
    if (tapCount == 0) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    const int32_t b = blockSize;
    for (int32_t i = 0; i < count; ++i) {
        const float x = flushTiny(in[i]);
        addScaled(sums + position, taps, x, b);
        out[i] = sums[position];
        inBlock[position] = x;
        if (++position == b) finishBlock();
    }
}

void PartitionedFir::transformInput(const float* in, int32_t count) {
    const int32_t b = blockSize, n = 2 * b, stride = strideFor(b);
    std::copy(in, in + count, work);
    std::fill(work + count, work + n + 2, 0.0f);
    realFft(work, static_cast<unsigned>(n), FFT_FORWARD, true);
    for (int32_t k = 0; k <= b; ++k) {
        inRe[k] = work[2 * k];
        inIm[k] = work[2 * k + 1];
    }
    std::fill(inRe + b + 1, inRe + stride, 0.0f);
    std::fill(inIm + b + 1, inIm + stride, 0.0f);
}

void PartitionedFir::finishBlock() {
    const int32_t b = blockSize;
    position = 0;
    if (tailPartitions == 0) {
        std::copy(sums + b, sums + 2 * b, sums);
        std::fill(sums + b, sums + 2 * b, 0.0f);
        return;
    }
    const int32_t n = 2 * b, stride = strideFor(b);
    transformInput(inBlock, b);
    // Slot lineIndex (due now) takes partition 1's product on its way out
    // and is cleared to become the farthest slot; the others accumulate.
    int32_t slot = lineIndex;
    for (int32_t j = 0; j < tailPartitions; ++j) {
        const float* hr = partitionRe(j);
        float* sr = slotRe(slot);
        if (j == 0) {
            spectrumMultiplyAdd<SpectrumMac::SumIntoTarget>(hr, hr + stride, inRe, inIm, sr, sr + stride, sumRe,
                                                            sumIm, stride);
            std::fill(sr, sr + 2 * stride, 0.0f);
        } else {
            spectrumMultiplyAdd<SpectrumMac::Accumulate>(hr, hr + stride, inRe, inIm, sr, sr + stride, nullptr,
                                                         nullptr, stride);
        }
        if (++slot == tailPartitions) slot = 0;
    }
    if (++lineIndex == tailPartitions) lineIndex = 0;
    for (int32_t k = 0; k <= b; ++k) {
        work[2 * k] = sumRe[k];
        work[2 * k + 1] = sumIm[k];
    }
    realFft(work, static_cast<unsigned>(n), FFT_INVERSE, false);
    // 2B samples due from the next block on, over the head's sums moved by B.
    for (int32_t k = 0; k < b; ++k) {
        sums[k] = sums[b + k] + work[k];
        sums[b + k] = work[b + k];
    }
}

#include "spectral/core/partitioned_fir.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

#include "spectral/core/denormal_guard.h"
#include "spectral/core/fft.h"
#include "spectral/core/spectrum_multiply_add.h"

#include "spectral/core/simd_support.h"

using partitioned_fir_detail::MAX_PARTITION;
using partitioned_fir_detail::MIN_PARTITION;
using partitioned_fir_detail::strideFor;

namespace {

// The partition size B for a filter of `taps` taps, measured fastest on the
// SSE2 path (bench/spectral_modules, ns per 1024 samples on one machine):
// up to 128 taps the head alone; from 256 on, B = 64 (at 1024 taps B = 16,
// 32, 64, 128, 256 cost 2.5, 1.5, 1.0, 1.01, 1.3 times B = 64's time).
int32_t partitionSizeFor(int32_t taps) { return taps <= 128 ? taps : 64; }

bool isFinite(float v) { return std::fabs(v) <= FLT_MAX; }

// Copies `count` samples into `x`, those below TINY_LEVEL as 0 (flushTiny);
// true when any of them is NaN or infinite.
bool takeInput(const float* in, float* x, int32_t count) {
    int32_t k = 0;
    bool nonFinite = false;
#if QSM_SIMD_SSE2
    const __m128 magnitudeBits = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 tiny = _mm_set1_ps(TINY_LEVEL), largest = _mm_set1_ps(FLT_MAX);
    __m128 above = _mm_setzero_ps();  // NaN compares as not below or equal
    for (; k + 4 <= count; k += 4) {
        const __m128 v = _mm_loadu_ps(in + k);
        const __m128 magnitude = _mm_and_ps(v, magnitudeBits);
        _mm_storeu_ps(x + k, _mm_andnot_ps(_mm_cmplt_ps(magnitude, tiny), v));
        above = _mm_or_ps(above, _mm_cmpnle_ps(magnitude, largest));
    }
    nonFinite = _mm_movemask_ps(above) != 0;
#endif
    for (; k < count; ++k) {
        x[k] = flushTiny(in[k]);
        nonFinite |= !isFinite(in[k]);
    }
    return nonFinite;
}

}  // namespace

PartitionedFir::PartitionedFir()
    : tapCount(0), blockSize(1), tailPartitions(0), position(0), lineIndex(0), markIndex(0), marksPending(0) {
    std::fill(std::begin(taps), std::end(taps), 0.0f);
    std::fill(std::begin(headTaps), std::end(headTaps), 0.0f);
    std::fill(std::begin(history), std::end(history), 0.0f);
    std::fill(std::begin(sums), std::end(sums), 0.0f);
    std::fill(std::begin(work), std::end(work), 0.0f);
    std::fill(std::begin(inRe), std::end(inRe), 0.0f);
    std::fill(std::begin(inIm), std::end(inIm), 0.0f);
    std::fill(std::begin(sumRe), std::end(sumRe), 0.0f);
    std::fill(std::begin(sumIm), std::end(sumIm), 0.0f);
    std::fill(std::begin(spectra), std::end(spectra), 0.0f);
    std::fill(std::begin(delayLine), std::end(delayLine), 0.0f);
    std::fill(std::begin(marks), std::end(marks), 0.0f);
}

void PartitionedFir::setLength(int32_t count) {
    if (count < 1 || count > MAX_TAPS || (count & (count - 1)) != 0) return;
    tapCount = count;
    // A power of two from MIN_PARTITION to MAX_PARTITION, or the whole filter.
    const int32_t b = std::min(partitionSizeFor(count), count);
    blockSize = count <= MIN_PARTITION ? count : std::max(MIN_PARTITION, std::min(b, MAX_PARTITION));
    tailPartitions = count / blockSize - 1;
    std::fill(std::begin(taps), std::end(taps), 0.0f);
    std::fill(std::begin(headTaps), std::end(headTaps), 0.0f);
    std::fill(std::begin(spectra), std::end(spectra), 0.0f);
    clear();
}

void PartitionedFir::clear() {
    position = 0;
    lineIndex = 0;
    std::fill(std::begin(history), std::end(history), 0.0f);
    std::fill(std::begin(sums), std::end(sums), 0.0f);
    std::fill(std::begin(delayLine), std::end(delayLine), 0.0f);
    markIndex = 0;
    marksPending = 0;
    std::fill(std::begin(marks), std::end(marks), 0.0f);
}

void PartitionedFir::setTaps(const float* newTaps) {
    if (tapCount == 0) return;
    const int32_t b = blockSize, stride = strideFor(b), n = 2 * b;
    float* current = history + b;  // the current block's first sample
    if (tailPartitions > 0 && position > 0) {
        // This block's samples so far through the old tail, into the slots
        // of the blocks after this one.
        transformInput(position);
        int32_t slot = lineIndex;
        for (int32_t j = 0; j < tailPartitions; ++j) {
            const float* hr = partitionRe(j);
            float* sr = slotRe(slot);
            spectrumMultiplyAdd<SpectrumMac::Accumulate>(hr, hr + stride, inRe, inIm, sr, sr + stride, nullptr,
                                                         nullptr, stride);
            if (++slot == tailPartitions) slot = 0;
        }
    }
    // The last B - 1 samples' old head products that are still to come out,
    // into the sums; then the head and the boundary no longer see them.
    for (int32_t d = 1; d < b; ++d) {
        float& x = current[position - d];
        if (x == 0.0f) continue;
        for (int32_t a = 0; a + d < b; ++a) sums[position + a] += taps[a + d] * x;
        x = 0.0f;
    }

    std::copy(newTaps, newTaps + tapCount, taps);
    for (int32_t j = 0; j < b; ++j) std::fill(headTaps + 4 * j, headTaps + 4 * j + 4, taps[j]);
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
    for (int32_t i = 0; i < count;) {
        const int32_t n = std::min(count - i, b - position);
        const bool nonFinite = takeInput(in + i, history + b + position, n);
        runHead(out + i, n);  // after the copy: `out` may be `in`
        if ((nonFinite || marksPending > 0) && tailPartitions > 0) markNonFinite(out + i, n, nonFinite);
        position += n;
        i += n;
        if (position == b) finishBlock();
    }
}

void PartitionedFir::runHead(float* out, int32_t count) {
    partitioned_fir_detail::headOutputs<simd::Build>(headTaps, blockSize, history + blockSize, sums, position,
                                                     position + count, out);
}

void PartitionedFir::markNonFinite(float* out, int32_t count, bool nonFinite) {
    const int32_t length = tapCount, mask = length - 1, b = blockSize;
    const int32_t due = std::min(count, marksPending);
    for (int32_t k = 0; k < due; ++k) {
        float& mark = marks[(markIndex + k) & mask];
        out[k] += mark;
        mark = 0.0f;
    }
    marksPending -= due;
    if (nonFinite) {
        // Sample k's products with taps B..L - 1 are due to outputs k + B ..
        // k + L - 1, marks from (markIndex + k + B) & mask on: at most two
        // runs of the ring. Those outputs all come after this call's, whose
        // marks are already read.
        const float* x = history + b + position;
        for (int32_t k = 0; k < count; ++k) {
            const float v = x[k];
            if (isFinite(v)) continue;
            const int32_t start = (markIndex + k + b) & mask;
            const int32_t first = std::min(length - b, length - start);
            for (int32_t j = 0; j < first; ++j) marks[start + j] += taps[b + j] * v;
            for (int32_t j = first; j < length - b; ++j) marks[start + j - length] += taps[b + j] * v;
            marksPending = std::max(marksPending, k + length - count);
        }
    }
    markIndex = (markIndex + count) & mask;
}

void PartitionedFir::transformInput(int32_t count) {
    const int32_t b = blockSize, n = 2 * b, stride = strideFor(b);
    const float* x = history + b;
    for (int32_t k = 0; k < count; ++k) work[k] = isFinite(x[k]) ? x[k] : 0.0f;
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
    } else {
        const int32_t n = 2 * b, stride = strideFor(b);
        transformInput(b);
        // Slot lineIndex (due now) takes partition 1's product on its way
        // out and is cleared to become the farthest slot; the others
        // accumulate.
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
        // 2B samples due from the next block on, over the sums moved by B.
        for (int32_t k = 0; k < b; ++k) {
            sums[k] = sums[b + k] + work[k];
            sums[b + k] = work[b + k];
        }
    }
    std::copy(history + b, history + 2 * b, history);
}

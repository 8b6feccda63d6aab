#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/fft.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/spectrum_multiply_add.h"


// Convolver: filters an audio stream with an impulse response of up to about
// 262 000 samples (the impulse pin's blob: little-endian 32-bit floats, its
// whole 4-byte groups) by uniformly partitioned FFT convolution. The impulse
// is cut into P partitions of h = N/2 samples, each kept as the spectrum of
// the partition zero-padded to N. Every h input samples the last h inputs are
// transformed (zero-padded to N) and multiplied with every partition's
// spectrum into a frequency-domain delay line of P slots: slot j holds the sum
// that is due j blocks from now. The slot that is due is added to the
// product of partition 0 and transformed back; the N time samples overlap-add
// with the previous block's. The latency is h samples.
//
// Gain law: partitions are transformed unscaled with bins 0 and h doubled
// (the plain DFT), the input block scaled (2/N, 1/N at bins 0 and h) and the
// sum transformed back unscaled (the inverse of a scaled transform): an
// impulse [1] gives the input delayed by h, gain 1. The output is multiplied
// by the gain pin's value / 10 (clamped to 0..1) and, when the normaliser is
// on, by 1 / the largest absolute running sum of the impulse when that is
// above 1 (the peak of its step response).
//
// Streaming: the output streams while the input streams; when the input
// stops, the convolution runs on for P + 2 blocks, so that the whole
// response of the last input is played, and then holds its last sample (the
// response of the held input) and stops streaming. A new impulse or FFT size
// clears the running state.
//
// Real-time contract: the partition spectra, the delay line and the impulse
// copy are allocated once at construction, with room for the largest
// partition count of every size. A new impulse or size re-partitions in
// onPinsChanged (P forward transforms); a block of h samples costs one
// forward and one inverse transform and P * (h + 1) complex multiply-adds.
// Nothing allocates after construction except the impulse pin's own blob.
namespace {

// Complex values of the spectrum arrays (32 spectra of the largest size).
constexpr int32_t CONVOLVER_CAPACITY = 32 * MAX_FRAME_BINS;

// Partitions that fit at transform size n.
constexpr int32_t maxPartitionsFor(int n) { return CONVOLVER_CAPACITY / (n / 2 + 1); }

// A stored spectrum keeps its h + 1 bins split into a real and an imaginary
// row of h + 4 floats, so that the multiply-add runs over whole groups of
// four; the three spare entries of each row stay zero.
constexpr int strideFor(int n) { return n / 2 + 4; }

// Floats of one spectrum array: the most any size needs.
constexpr size_t spectrumArrayFloats() {
    size_t most = 0;
    for (int n = MIN_FRAME_FFT_SIZE; n <= MAX_FRAME_FFT_SIZE; n *= 2) {
        const size_t f = static_cast<size_t>(maxPartitionsFor(n)) * 2 * static_cast<size_t>(strideFor(n));
        if (f > most) most = f;
    }
    return most;
}

// Impulse samples that some size can use: the most partitions times h.
constexpr int32_t maxImpulseSamples() {
    int32_t most = 0;
    for (int n = MIN_FRAME_FFT_SIZE; n <= MAX_FRAME_FFT_SIZE; n *= 2)
        most = std::max(most, maxPartitionsFor(n) * (n / 2));
    return most;
}

constexpr int MAX_STRIDE = strideFor(MAX_FRAME_FFT_SIZE);

class Convolver final : public MpBase {
public:
    Convolver()
        : partitionSpectra(new float[spectrumArrayFloats()]()),
          delayLine(new float[spectrumArrayFloats()]()),
          impulse(new float[static_cast<size_t>(maxImpulseSamples())]()) {
        registerPin(0, &audioIn);
        registerPin(1, &impulseIn);
        registerPin(2, &fftSizeIndex);
        registerPin(3, &gainIn);
        registerPin(4, &normalise);
        registerPin(5, &audioOut);
        registerPin(6, &partitionCount);
        setProcessFunction(&Convolver::processSamples);
        std::memset(inBlock, 0, sizeof inBlock);
        std::memset(blockA, 0, sizeof blockA);
        std::memset(blockB, 0, sizeof blockB);
        std::memset(scratch, 0, sizeof scratch);
        std::memset(inRe, 0, sizeof inRe);
        std::memset(inIm, 0, sizeof inIm);
        std::memset(sumRe, 0, sizeof sumRe);
        std::memset(sumIm, 0, sizeof sumIm);
    }

    void onPinsChanged() override {
        if (fftSizeIndex.updated) {
            const int n = fftSizeForIndex(fftSizeIndex.value);  // 0: out of range, the size stays
            if (n != 0 && n != fftSize) {
                fftSize = n;
                maxPartitions = maxPartitionsFor(n);
                if (impulseLength > 0) partitionImpulse();
                publishPartitionCount();
                restartRunningState();
            }
        }

        if (impulseIn.updated && impulseIn.value.byteCount() >= 4 && impulseIn.value.bytes()) {
            // Only the samples that some size can use are kept.
            const int32_t whole = impulseIn.value.byteCount() / 4;
            impulseLength = std::min(whole, maxImpulseSamples());
            std::memcpy(impulse.get(), impulseIn.value.bytes(), static_cast<size_t>(impulseLength) * sizeof(float));
            partitionImpulse();
            publishPartitionCount();
            restartRunningState();
            if (!audioIn.updated && audioIn.streaming && tailState == IDLE && !audioOut.streaming) {
                tailState = STREAMING;
                audioOut.announceStreaming(true, -1);
            }
        }

        if (audioIn.updated) {
            if (partitions == 0) {
                audioOut.announceStreaming(false, -1);
                tailState = IDLE;
            } else if (!audioIn.streaming) {
                if (!audioOut.streaming) {
                    audioOut.announceStreaming(true, -1);
                    restart = true;
                }
                tailState = TAIL;
                tailBlocks = partitions + 2;
            } else {
                tailState = STREAMING;
                restart = true;
                audioOut.announceStreaming(true, -1);
            }
        }

        if (gainIn.updated) {
            const float g = gainIn.value * 0.1f;
            gain = g > 0.0f ? (g < 1.0f ? g : 1.0f) : 0.0f;  // NaN gives 0
        }
        if (normalise.updated) useNormaliser = normalise.value;
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        if (restart) clearRunningState();
        float* out = audioOut.buffer;
        if (!out) return;
        out += bufferOffset;
        const float* in = audioIn.buffer;
        if (partitions == 0 || tailState == IDLE || !in) {
            std::fill(out, out + sampleFrames, lastOutput);
            return;
        }
        in += bufferOffset;

        const float g = useNormaliser ? gain * normaliser : gain;
        const int32_t h = fftSize / 2;
        float y = lastOutput;
        for (int32_t s = 0; s < sampleFrames; ++s) {
            if (blockPos == h || blockPos == fftSize) {
                convolveBlock(blockPos == h ? blockA : blockB);
                if (blockPos == fftSize) blockPos = 0;
                if (tailState == TAIL) --tailBlocks;
            }
            inBlock[blockPos & (h - 1)] = in[s];
            // Positions h..N-1 read the first half of A and the second half
            // of B; positions 0..h-1 the second half of A and the first of B.
            y = (blockA[blockPos ^ h] + blockB[blockPos]) * g;
            out[s] = y;
            ++blockPos;
            if (tailState == TAIL && tailBlocks == 0) {
                tailState = IDLE;
                audioOut.announceStreaming(false, bufferOffset + s);
                std::fill(out + s + 1, out + sampleFrames, y);
                break;
            }
        }
        lastOutput = y;
    }

private:
    enum TailState : int32_t { IDLE = 0, TAIL = 1, STREAMING = 2 };

    float* partitionRe(int32_t p) const { return partitionSpectra.get() + static_cast<size_t>(p) * 2 * strideFor(fftSize); }
    float* slotRe(int32_t p) const { return delayLine.get() + static_cast<size_t>(p) * 2 * strideFor(fftSize); }

    void publishPartitionCount() {
        if (partitionCount.value == partitions) return;
        partitionCount.value = partitions;
        partitionCount.transmitValue();
    }

    // A new impulse or size: the running state is cleared at the next process
    // call. A tail in progress starts over, so that it still plays the whole
    // new response before holding.
    void restartRunningState() {
        restart = true;
        if (tailState == TAIL) tailBlocks = partitions + 2;
    }

    void clearRunningState() {
        restart = false;
        blockPos = 0;
        lineIndex = 0;
        if (fftSize == 0) return;
        std::memset(delayLine.get(), 0, static_cast<size_t>(partitions) * 2 * strideFor(fftSize) * sizeof(float));
        std::memset(blockA, 0, static_cast<size_t>(fftSize + 2) * sizeof(float));
        std::memset(blockB, 0, static_cast<size_t>(fftSize + 2) * sizeof(float));
    }

    // Cuts the impulse into partitions of h samples (the last zero-padded),
    // at most maxPartitions, each stored as the plain DFT of its h samples
    // zero-padded to N; the normaliser comes from the running sum.
    void partitionImpulse() {
        const int32_t n = fftSize, h = n / 2, bins = h + 1, stride = strideFor(n);
        float sum = 0.0f, maxAbs = 0.0f;
        int32_t p = 0;
        for (int32_t read = 0; read < impulseLength && p < maxPartitions; read += h, ++p) {
            for (int32_t j = 0; j < h; ++j) {
                const float v = read + j < impulseLength ? impulse[static_cast<size_t>(read + j)] : 0.0f;
                scratch[j] = v;
                sum += v;
                maxAbs = std::max(maxAbs, std::fabs(sum));
            }
            std::memset(scratch + h, 0, static_cast<size_t>(h + 2) * sizeof(float));
            realFft(scratch, static_cast<unsigned>(n), FFT_FORWARD, false);
            scratch[0] *= 2.0f;
            scratch[2 * h] *= 2.0f;
            float* re = partitionRe(p);
            float* im = re + stride;
            for (int32_t k = 0; k < bins; ++k) {
                re[k] = scratch[2 * k];
                im[k] = scratch[2 * k + 1];
            }
            for (int32_t k = bins; k < stride; ++k) re[k] = im[k] = 0.0f;
        }
        normaliser = maxAbs > 1.0f ? 1.0f / maxAbs : 1.0f;
        partitions = p;
    }

    // One block boundary: transforms the last h inputs, runs them through
    // every partition into the delay line, and leaves the N time samples of
    // the block that is due in `target`.
    void convolveBlock(float* target) {
        const int32_t n = fftSize, h = n / 2, bins = h + 1, stride = strideFor(n);
        std::memset(inBlock + h, 0, static_cast<size_t>(h) * sizeof(float));
        realFft(inBlock, static_cast<unsigned>(n), FFT_FORWARD, true);
        for (int32_t k = 0; k < bins; ++k) {
            inRe[k] = inBlock[2 * k];
            inIm[k] = inBlock[2 * k + 1];
        }
        for (int32_t k = bins; k < stride; ++k) inRe[k] = inIm[k] = 0.0f;

        const int32_t P = partitions;
        int32_t slot = lineIndex;
        for (int32_t j = 0; j < P; ++j) {
            const float* hr = partitionRe(j);
            float* sr = slotRe(slot);
            if (j == 0)
                spectrumMultiplyAdd<SpectrumMac::SumIntoTarget>(hr, hr + stride, inRe, inIm, sr, sr + stride, sumRe, sumIm,
                                                                 stride);
            else if (j == P - 1)
                // The slot consumed one block ago becomes the farthest one.
                spectrumMultiplyAdd<SpectrumMac::Assign>(hr, hr + stride, inRe, inIm, sr, sr + stride, nullptr, nullptr,
                                                          stride);
            else
                spectrumMultiplyAdd<SpectrumMac::Accumulate>(hr, hr + stride, inRe, inIm, sr, sr + stride, nullptr, nullptr,
                                                              stride);
            if (++slot == P) slot = 0;
        }

        for (int32_t k = 0; k < bins; ++k) {
            target[2 * k] = sumRe[k];
            target[2 * k + 1] = sumIm[k];
        }
        realFft(target, static_cast<unsigned>(n), FFT_INVERSE, false);
        if (++lineIndex >= P) lineIndex = 0;
    }

    AudioInPin audioIn;
    BlobInPin impulseIn;
    ListInPin fftSizeIndex;
    FloatInPin gainIn;
    BoolInPin normalise;
    AudioOutPin audioOut;
    IntOutPin partitionCount;

    int32_t fftSize = 0;
    float gain = 1.0f;
    bool useNormaliser = true;
    std::unique_ptr<float[]> partitionSpectra;  // partition p: rows re, im of strideFor(N) floats
    std::unique_ptr<float[]> delayLine;         // slot p: the same layout
    std::unique_ptr<float[]> impulse;           // the last non-empty impulse, at most maxImpulseSamples()
    int32_t impulseLength = 0;
    int32_t maxPartitions = 0;
    int32_t partitions = 0;
    int32_t lineIndex = 0;   // delay-line slot due at the next boundary
    bool restart = false;
    int32_t blockPos = 0;    // position in the double block, 0..N
    float normaliser = 1.0f;
    float lastOutput = 0.0f;
    int32_t tailState = IDLE;
    int32_t tailBlocks = 0;  // boundaries left in the tail
    alignas(16) float inBlock[MAX_FRAME_FLOATS];  // last h inputs, then their spectrum
    alignas(16) float blockA[MAX_FRAME_FLOATS];   // result blocks: spectrum, then N time samples
    alignas(16) float blockB[MAX_FRAME_FLOATS];
    alignas(16) float scratch[MAX_FRAME_FLOATS];  // one partition while the impulse is cut
    alignas(16) float inRe[MAX_STRIDE];            // the input spectrum, split
    alignas(16) float inIm[MAX_STRIDE];
    alignas(16) float sumRe[MAX_STRIDE];           // the due slot plus partition 0's product
    alignas(16) float sumIm[MAX_STRIDE];
};

}  // namespace

QSM_REGISTER_DSP_MODULE(Convolver, W16("Convolver"));

#include <algorithm>
#include <cstring>

#include "plugin_framework/dsp/module_registration.h"
#include "plugin_framework/dsp/output_tail.h"
#include "spectral/core/fft.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/frame_pins.h"

// CConvolver: cross-synthesis of two audio streams. Every h = N/2 samples the
// last h samples of each input are transformed (zero-padded to N), each
// spectrum is multiplied by the gain pin's value (no scaling, no clamp), and
// their bin-by-bin product is sent as a frame and turned back into audio by
// overlap-add. Each output block of N samples is (N/2) * gain^2 times the
// linear convolution of the two inputs' simultaneous blocks; the latency is
// h samples.
//
// Scaling: both inputs are transformed unscaled with bins 0 and h doubled
// (the plain DFT), and bins 0 and h of the product are halved, so that the
// frame follows the frame convention (bins 0 and h weigh half the others)
// and the unscaled inverse gives the convolution times N/2. Each frame is
// stamped at its own block boundary. Until a size is known the output is
// silent and the inputs are not read.
//
// When both inputs have stopped streaming, the block in progress still has
// to be completed and its response played: the output is announced streaming
// and the module runs on the held inputs up to the second boundary after the
// one that completes it, whose sample is the first that holds no streamed
// input; it is announced not streaming there and holds that sample, and the
// object may sleep.
//
// Real-time contract: every buffer is a fixed array inside the object; a
// block costs two forward and one inverse transform and h + 1 complex
// products; the output blob reallocates only when the frame size changes.
namespace {

class CConvolver final : public MpBase {
public:
    CConvolver() {
        registerPin(0, &audioInA);
        registerPin(1, &audioInB);
        registerPin(2, &fftSizeIndex);
        registerPin(3, &gainIn);
        registerPin(4, &reservedFlag);
        registerPin(5, &audioOut);
        registerPin(6, &spectrumOut);
        setProcessFunction(&CConvolver::processSamples);
        std::memset(blockInA, 0, sizeof blockInA);
        std::memset(blockInB, 0, sizeof blockInB);
        std::memset(blockOutA, 0, sizeof blockOutA);
        std::memset(blockOutB, 0, sizeof blockOutB);
    }

    void onPinsChanged() override {
        if (fftSizeIndex.updated) {
            const int n = fftSizeForIndex(fftSizeIndex.value);  // 0: out of range, the size stays
            if (n != 0 && n != fftSize) {
                fftSize = n;
                blockPos = 0;
                std::memset(blockOutA, 0, sizeof blockOutA);
                std::memset(blockOutB, 0, sizeof blockOutB);
                tail.restart(pendingSamples());
            }
        }
        if (gainIn.updated) gain = gainIn.value;
        if (reservedFlag.updated) flag = reservedFlag.value;  // kept, no effect
        tail.inputsChanged(audioInA.streaming || audioInB.streaming, pendingSamples(), audioOut);
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        float* out = audioOut.buffer;
        if (!out) return;
        out += bufferOffset;
        if (tail.holding()) {
            std::fill(out, out + sampleFrames, tail.heldValue());
            return;
        }
        if (fftSize == 0 || !audioInA.buffer || !audioInB.buffer) {
            std::fill(out, out + sampleFrames, 0.0f);
            return;
        }
        const float* a = audioInA.buffer + bufferOffset;
        const float* b = audioInB.buffer + bufferOffset;
        const int32_t h = fftSize / 2;
        for (int32_t s = 0; s < sampleFrames; ++s) {
            if (blockPos == h || blockPos == fftSize) {
                convolveBlock(blockPos == h ? blockOutA : blockOutB, bufferOffset + s);
                if (blockPos == fftSize) blockPos = 0;
            }
            blockInA[blockPos & (h - 1)] = a[s];
            blockInB[blockPos & (h - 1)] = b[s];
            out[s] = blockOutA[blockPos ^ h] + blockOutB[blockPos];
            ++blockPos;
            if (tail.played(out[s], bufferOffset + s, audioOut)) {
                std::fill(out + s + 1, out + sampleFrames, out[s]);
                return;
            }
        }
    }

private:
    // Samples from the current one until the output holds no streamed input:
    // up to the boundary that completes the block in progress (at once when
    // one is due; h after a restart), then two more blocks; 0 without a size.
    int32_t pendingSamples() const {
        if (fftSize == 0) return 0;
        const int32_t h = fftSize / 2;
        const int32_t untilBoundary = blockPos == 0 ? h : (h - blockPos % h) % h;
        return untilBoundary + 2 * h + 1;
    }

    // Transforms one input block in place into its gained plain DFT.
    void transformInput(float* block) const {
        const int32_t n = fftSize, h = n / 2;
        std::memset(block + h, 0, static_cast<size_t>(h) * sizeof(float));
        realFft(block, static_cast<unsigned>(n), FFT_FORWARD, false);
        block[0] *= 2.0f;
        block[2 * h] *= 2.0f;
        for (int32_t i = 0; i < 2 * (h + 1); ++i) block[i] *= gain;
    }

    void convolveBlock(float* target, int32_t blockPosition) {
        const int32_t n = fftSize, h = n / 2;
        transformInput(blockInA);
        transformInput(blockInB);
        for (int32_t k = 0; k <= h; ++k) {
            const float ar = blockInA[2 * k], ai = blockInA[2 * k + 1];
            const float br = blockInB[2 * k], bi = blockInB[2 * k + 1];
            target[2 * k] = ar * br - ai * bi;
            target[2 * k + 1] = ar * bi + ai * br;
        }
        for (int32_t k : {0, h}) {
            target[2 * k] *= 0.5f;
            target[2 * k + 1] *= 0.5f;
        }
        sendFrame(spectrumOut, target, frameSizeForFftSize(n), blockPosition);
        realFft(target, static_cast<unsigned>(n), FFT_INVERSE, false);
    }

    AudioInPin audioInA;
    AudioInPin audioInB;
    ListInPin fftSizeIndex;
    FloatInPin gainIn;
    BoolInPin reservedFlag;
    AudioOutPin audioOut;
    BlobOutPin spectrumOut;

    int32_t fftSize = 0;
    float gain = 1.0f;
    bool flag = true;
    alignas(16) float blockInA[MAX_FRAME_FLOATS];   // last h inputs, then their spectrum
    alignas(16) float blockInB[MAX_FRAME_FLOATS];
    alignas(16) float blockOutA[MAX_FRAME_FLOATS];  // result blocks: spectrum, then N time samples
    alignas(16) float blockOutB[MAX_FRAME_FLOATS];
    int32_t blockPos = 0;  // position in the double block, 0..N
    OutputTail tail;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(CConvolver, W16("CConvolver"));

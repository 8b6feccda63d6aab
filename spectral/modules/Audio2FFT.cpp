#include <cmath>
#include <cstring>
#include <vector>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/denormal_guard.h"
#include "spectral/core/fft.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/hann_window.h"
#include "spectral/core/vector_ops.h"

// Audio2FFT: the analysis end of a spectral chain. The input is collected into
// `overlap` staggered buffers, each starting one hop (N / overlap samples)
// after the previous one, optionally multiplied by a Hann window of peak 2 as
// it is stored. A full buffer is transformed in place (forward, scaled so a
// bin reads as its sinusoid's amplitude) and its N/2 + 1 bins go out as a
// frame stamped at the sample where the block was complete; that sample is
// the first of the buffer's next block.
//
// Run modes: 0 finishes the frames in progress and stops sending, 1 runs,
// 2 runs while the input streams. While stopped the buffers keep cycling so
// that sending resumes on the same block boundaries.
//
// Real-time contract: the collection buffers live inside the object; the
// window is reallocated only when N changes and the output blob only when the
// frame size changes. A frame costs one real transform; between frames each
// sample costs one store (and one multiply) per buffer.
namespace {

class Audio2FFT final : public MpBase {
public:
    Audio2FFT() {
        registerPin(0, &audioIn);
        registerPin(1, &fftSizeIndex);
        registerPin(2, &overlapIndex);
        registerPin(3, &runMode);
        registerPin(4, &windowMode);
        registerPin(5, &frameOut);
        setSleepMode(false);
        setProcessFunction(&Audio2FFT::processSamples);
        std::memset(bufferPositions, 0, sizeof bufferPositions);
        std::memset(buffers, 0, sizeof buffers);
    }

    void onPinsChanged() override {
        if (windowMode.updated) windowOn = windowMode.value != 0;

        if (runMode.updated) {
            runModeValue = runMode.value;
            if (runModeValue == 0) {
                if (runState == RUNNING) runState = FINISHING;
            } else if (runModeValue == 1) {
                runState = RUNNING;
            } else {
                runState = audioIn.streaming ? RUNNING : FINISHING;
            }
        }

        if (audioIn.updated && runModeValue == 2) {
            if (audioIn.streaming)
                runState = RUNNING;
            else if (runState == RUNNING)
                runState = FINISHING;
        }

        // Size and overlap values outside their lists are ignored: the pins
        // keep their last valid values.
        bool restart = false;
        if (fftSizeIndex.updated) {
            const int n = fftSizeForIndex(fftSizeIndex.value);
            if (n != 0 && n != fftSize) {
                fftSize = n;
                buildAnalysisWindow(window, fftSize);
                restart = true;
            }
        }
        if (overlapIndex.updated) {
            const int c = overlapForIndex(overlapIndex.value);
            if (c != 0 && c != bufferCount) {
                bufferCount = c;
                restart = true;
            }
        }
        if (restart && fftSize != 0 && bufferCount != 0) restartBuffers();
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        // Nothing is collected until both the size and the overlap are known.
        if (fftSize == 0 || bufferCount == 0 || !audioIn.buffer) return;
        const float* x = audioIn.buffer + bufferOffset;
        const int32_t n = fftSize;

        // The buffers change state only where one of them completes or
        // begins a block; between those samples every buffer just stores.
        int32_t s = 0;
        while (s < sampleFrames) {
            if (runState == FINISHING && framesInProgress == 0) runState = STOPPED;

            int32_t run = sampleFrames - s;
            for (int b = 0; b < bufferCount; ++b) {
                int32_t& p = bufferPositions[b];
                if (p == n) {
                    if (runState != STOPPED) transformAndSend(b, bufferOffset + s);
                    if (framesInProgress > 0) --framesInProgress;
                    p = 0;
                }
                if (p == 0 && runState == RUNNING) ++framesInProgress;
                const int32_t untilEvent = p < 0 ? -p : n - p;
                if (untilEvent < run) run = untilEvent;
            }

            for (int b = 0; b < bufferCount; ++b) {
                int32_t& p = bufferPositions[b];
                if (p >= 0) {
                    float* dest = buffers[b] + p;
                    if (windowOn) {
                        storeProduct(dest, x + s, window.data() + p, run);
                    } else {
                        std::memcpy(dest, x + s, static_cast<size_t>(run) * sizeof(float));
                    }
                }
                p += run;
            }
            s += run;
        }
    }

private:
    enum RunState : int32_t { STOPPED = 0, FINISHING = 1, RUNNING = 2 };

    // Buffer b begins b hops after the restart; frames in progress are dropped.
    void restartBuffers() {
        const int32_t hop = fftSize / bufferCount;
        for (int b = 0; b < bufferCount; ++b) bufferPositions[b] = -(b * hop);
        framesInProgress = 0;
    }

    // A block whose every sample is below TINY_LEVEL (600 dB down) goes out
    // as an exactly silent frame: its transform would run through denormal
    // numbers, many times slower, for a frame nobody can hear.
    void transformAndSend(int b, int32_t blockPosition) {
        float* buffer = buffers[b];
        if (allTiny(buffer, fftSize))
            std::memset(buffer, 0, static_cast<size_t>(fftSize + 2) * sizeof(float));
        else
            realFft(buffer, static_cast<unsigned>(fftSize), FFT_FORWARD, true);
        sendFrame(frameOut, buffer, frameSizeForFftSize(fftSize), blockPosition);
    }

    static constexpr int MAX_BUFFERS = 8;

    AudioInPin audioIn;
    ListInPin fftSizeIndex;
    ListInPin overlapIndex;
    ListInPin runMode;
    ListInPin windowMode;
    BlobOutPin frameOut;

    int32_t fftSize = 0;
    int32_t bufferCount = 0;
    int32_t runModeValue = 1;
    bool windowOn = true;
    std::vector<float> window;
    int32_t bufferPositions[MAX_BUFFERS];  // next sample index; negative: samples until the start; N: full
    int32_t framesInProgress = 0;          // frames begun while running and not yet sent
    int32_t runState = RUNNING;
    alignas(16) float buffers[MAX_BUFFERS][MAX_FRAME_FLOATS];  // each also the work area of its transform
};

}  // namespace

QSM_REGISTER_DSP_MODULE(Audio2FFT, W16("Audio2FFT"));

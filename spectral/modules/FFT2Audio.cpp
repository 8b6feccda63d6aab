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

// FFT2Audio: the resynthesis end of a spectral chain. Each valid frame is
// inverse-transformed into one of eight slots and played for N samples from
// the block position at which it arrived, through a synthesis window; the
// output is the sum of the playing slots (overlap-add). The window is built
// for the overlap estimated from the spacing of the frames, so that
// Audio2FFT's analysis window times this one sums to nearly 1 over the frames
// that overlap at any sample. A frame that arrives while all eight slots play
// is ignored; a change of size or an implausible spacing stops every slot at
// once (whole frames are dropped, never truncated). When nothing plays the
// output stops streaming and the module may sleep.
//
// Real-time contract: the slots live inside the object; the window is
// reallocated only when N changes. A frame costs one inverse real transform;
// an output sample costs one multiply-add per playing slot.
namespace {

class FFT2Audio final : public MpBase {
public:
    FFT2Audio() {
        registerPin(0, &frameIn);
        registerPin(1, &audioOut);
        setProcessFunction(&FFT2Audio::processSamples);
        std::memset(slotPositions, 0, sizeof slotPositions);
        std::memset(slots, 0, sizeof slots);
    }

    void onPinsChanged() override {
        if (!frameIn.updated || activeSlots >= SLOT_COUNT) return;
        const SpectrumFrameView frame = viewFrame(frameIn);
        if (!frame.isValid()) return;
        const int n = frame.fftSize();

        if (!audioOut.streaming) audioOut.announceStreaming(true, -1);

        if (n != fftSize) {
            fftSize = n;
            stopAllSlots();
            buildWindow();
        } else if (activeSlots != 0) {
            // The previous frame's slot has played exactly the samples since
            // it arrived. No samples played (two frames at one time) gives no
            // estimate, which counts as an implausible spacing.
            const int e = estimateOverlap(n, slotPositions[lastSlot]);
            if (e == 0) {
                stopAllSlots();
            } else if (e != overlap) {
                overlap = e;
                buildWindow();
            }
        }

        int k = 0;
        while (slotPositions[k] != fftSize) ++k;  // a slot is free: fewer than eight play
        frame.copyBinsTo(slots[k]);
        slotPositions[k] = 0;
        // Bins all below TINY_LEVEL (600 dB down) play as silence: their
        // inverse transform would run through denormal numbers.
        if (allTiny(slots[k], n + 2))
            std::memset(slots[k], 0, static_cast<size_t>(n) * sizeof(float));
        else
            realFft(slots[k], static_cast<unsigned>(n), FFT_INVERSE, false);
        lastSlot = k;
        ++activeSlots;
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        float* out = audioOut.buffer;
        if (!out) return;
        out += bufferOffset;
        std::memset(out, 0, static_cast<size_t>(sampleFrames) * sizeof(float));

        // Slot by slot into the output: each sample still sums the slots in
        // slot order. `playing` is how long any slot still plays.
        int32_t playing = 0;
        if (activeSlots != 0) {
            const float* w = window.data();
            for (int k = 0; k < SLOT_COUNT; ++k) {
                int32_t& p = slotPositions[k];
                if (p >= fftSize) continue;
                const int32_t remaining = fftSize - p;
                const int32_t m = remaining < sampleFrames ? remaining : sampleFrames;
                addProduct(out, slots[k] + p, w + p, m);
                p += m;
                if (p == fftSize) --activeSlots;
                if (m > playing) playing = m;
            }
        }
        if (playing < sampleFrames && audioOut.streaming) audioOut.announceStreaming(false, bufferOffset + playing);
    }

private:
    static constexpr int SLOT_COUNT = 8;

    void stopAllSlots() {
        for (int k = 0; k < SLOT_COUNT; ++k) slotPositions[k] = fftSize;
        activeSlots = 0;
    }

    // The synthesis partner of Audio2FFT's analysis window (hann_window.h).
    void buildWindow() { buildSynthesisWindow(window, fftSize, overlap); }

    BlobInPin frameIn;
    AudioOutPin audioOut;

    int32_t fftSize = 0;
    int32_t overlap = 2;
    std::vector<float> window;
    int32_t slotPositions[SLOT_COUNT];  // next output index; fftSize: free
    int32_t activeSlots = 0;
    int32_t lastSlot = 0;
    alignas(16) float slots[SLOT_COUNT][MAX_FRAME_FLOATS];  // inverse transforms, N + 2 floats of room
};

}  // namespace

QSM_REGISTER_DSP_MODULE(FFT2Audio, W16("FFT2Audio"));

#include <cstring>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"

// FrameAvg: the running average of the complex bins of all frames since the
// last restart, sent with every frame. The weight starts at 1, as if one zero
// frame had been averaged in first: after n frames the output is their sum
// divided by n + 1. Every frame counts equally (no forgetting). A true value
// on the reset pin, or a frame of another size, restarts the average.
//
// Real-time contract: the average lives in a fixed array inside the object;
// the output pin reallocates only when the frame size changes.
namespace {

class FrameAvg final : public MpBase {
public:
    FrameAvg() {
        registerPin(0, &spectrumIn);
        registerPin(1, &resetAverage);
        registerPin(2, &spectrumOut);
    }

    void onPinsChanged() override {
        if (resetAverage.updated && resetAverage.value) restart(MAX_FRAME_BINS);
        if (!spectrumIn.updated) return;
        const int32_t size = spectrumIn.value.byteCount();
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;

        const int bins = frame.bins();
        if (frame.fftSize() != lastFftSize) {
            lastFftSize = frame.fftSize();
            restart(bins);
        }

        const float d = weight;
        const float reciprocal = 1.0f / (d + 1.0f);
        for (int k = 0; k < bins; ++k) {
            float* a = average + 2 * k;
            a[0] = (frame.re(k) + a[0] * d) * reciprocal;
            a[1] = (frame.im(k) + a[1] * d) * reciprocal;
        }

        sendFrame(spectrumOut, average, size);
        weight += 1.0f;
    }

private:
    void restart(int bins) {
        weight = 1.0f;
        std::memset(average, 0, static_cast<size_t>(bins) * BYTES_PER_BIN);
    }

    BlobInPin spectrumIn;
    BoolInPin resetAverage;
    BlobOutPin spectrumOut;

    float average[FRAME_BUFFER_FLOATS] = {};
    float weight = 1.0f;
    int32_t lastFftSize = 0;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(FrameAvg, W16("FrameAvg"));

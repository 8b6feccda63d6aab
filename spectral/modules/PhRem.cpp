#include <cmath>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"

// PhRem: removes the phase of every bin, keeping its magnitude as a real
// value: (re, im) becomes (hypot(re, im), 0).
//
// Real-time contract: the output frame is built in a fixed array inside the
// object; the output pin reallocates only when the frame size changes.
namespace {

class PhRem final : public MpBase {
public:
    PhRem() {
        registerPin(0, &spectrumIn);
        registerPin(1, &spectrumOut);
    }

    void onPinsChanged() override {
        if (!spectrumIn.updated) return;
        const int32_t size = spectrumIn.value.byteCount();
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;

        const int bins = frame.bins();
        for (int k = 0; k < bins; ++k) {
            buffer[2 * k] = std::hypot(frame.re(k), frame.im(k));
            buffer[2 * k + 1] = 0.0f;
        }

        sendFrame(spectrumOut, buffer, size);
    }

private:
    BlobInPin spectrumIn;
    BlobOutPin spectrumOut;
    float buffer[FRAME_BUFFER_FLOATS] = {};
};

}  // namespace

QSM_REGISTER_DSP_MODULE(PhRem, W16("PhRem"));

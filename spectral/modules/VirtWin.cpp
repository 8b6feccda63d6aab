#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/virtual_window.h"

// VirtWin: applies the raised-cosine window 1 - cos(2*pi*t/N) to the block
// behind each frame, in the frequency domain (a three-tap convolution across
// bins, with the end bins folded as virtual_window.h describes). Frames made
// without an analysis window come out as if they had been windowed.
//
// Real-time contract: the input bins and the output frame live in fixed
// arrays inside the object; the output pin reallocates only when the frame
// size changes.
namespace {

class VirtWin final : public MpBase {
public:
    VirtWin() {
        registerPin(0, &spectrumIn);
        registerPin(1, &spectrumOut);
    }

    void onPinsChanged() override {
        if (!spectrumIn.updated) return;
        const int32_t size = spectrumIn.value.byteCount();
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;

        // Blob bytes carry no alignment promise: the bins are copied out first.
        frame.copyBinsTo(input);
        applyVirtualWindow(input, buffer, frame.bins());

        sendFrame(spectrumOut, buffer, size);
    }

private:
    BlobInPin spectrumIn;
    BlobOutPin spectrumOut;
    float input[FRAME_BUFFER_FLOATS] = {};
    float buffer[FRAME_BUFFER_FLOATS] = {};
};

}  // namespace

QSM_REGISTER_DSP_MODULE(VirtWin, W16("VirtWin"));

#include <algorithm>
#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"

// Mult: the bin-by-bin complex product of two frames that arrive at the same
// time stamp. An input that was not updated at that time (or carries an empty
// blob) counts as a frame of zeros, so a lone frame gives an all-zero frame of
// its byte size. Every frame, lone or paired, must pass the frame-size check;
// two frames of different sizes give nothing. Trailing bytes after the last
// whole bin go out as zeros.
//
// Real-time contract: the output and the zero frame are fixed inside the
// object; nothing allocates except the output blob taking a new byte count.
namespace {

class Mult final : public MpBase {
public:
    Mult() {
        registerPin(0, &spectrumInA);
        registerPin(1, &spectrumInB);
        registerPin(2, &spectrumOut);
        std::fill(std::begin(buffer), std::end(buffer), 0.0f);
        std::fill(std::begin(zeroFrame), std::end(zeroFrame), 0.0f);
    }

    void onPinsChanged() override {
        if (!spectrumInA.updated && !spectrumInB.updated) return;
        const int32_t sizeA = spectrumInA.updated ? spectrumInA.value.byteCount() : 0;
        const int32_t sizeB = spectrumInB.updated ? spectrumInB.value.byteCount() : 0;
        if (sizeA == 0 && sizeB == 0) return;
        if (sizeA != 0 && sizeB != 0 && sizeA != sizeB) return;
        const int32_t size = sizeA != 0 ? sizeA : sizeB;
        if (!isValidFrameSize(size)) return;

        const float* out = zeroFrame;
        if (sizeA != 0 && sizeB != 0) {
            const SpectrumFrameView a = viewFrame(spectrumInA);
            const SpectrumFrameView b = viewFrame(spectrumInB);
            const int bins = a.bins();
            for (int i = 0; i < bins; ++i) {
                const float ar = a.re(i), ai = a.im(i), br = b.re(i), bi = b.im(i);
                buffer[2 * i] = ar * br - ai * bi;
                buffer[2 * i + 1] = ar * bi + ai * br;
            }
            out = buffer;
        }
        sendFrame(spectrumOut, out, size);
    }

private:
    BlobInPin spectrumInA;
    BlobInPin spectrumInB;
    BlobOutPin spectrumOut;
    float buffer[FRAME_BUFFER_FLOATS];
    float zeroFrame[FRAME_BUFFER_FLOATS];
};

}  // namespace

QSM_REGISTER_DSP_MODULE(Mult, W16("Mult"));

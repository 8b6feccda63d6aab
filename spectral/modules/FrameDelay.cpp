#include <cstring>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"

// FrameDelay: for every incoming frame, sends the frame that arrived a set
// number of frames earlier (0 to 50), so a spectral path can be delayed by
// whole hops. It counts frames, not time.
//
// Frames are kept in a ring of 51 slots, one more than the longest delay.
// A change of the delay moves only the read position, so frames already
// stored are read out where the new delay points. A frame of another size
// empties the ring and restarts both positions; until `delay` frames have
// been stored the frames sent are the cleared (all-zero) slots.
//
// Real-time contract: the ring is a fixed array inside the object (about
// 3.3 MB, allocated with it); nothing allocates per frame, and a size change
// clears only the bins of the new size in each slot.
namespace {

constexpr int32_t FRAME_DELAY_SLOTS = 51;
constexpr int32_t MAX_FRAME_DELAY = FRAME_DELAY_SLOTS - 1;

class FrameDelay final : public MpBase {
public:
    FrameDelay() {
        registerPin(0, &spectrumIn);
        registerPin(1, &delayFrames);
        registerPin(2, &spectrumOut);
    }

    void onPinsChanged() override {
        if (delayFrames.updated) {
            int32_t c = delayFrames.value;
            if (c < 0) c = 0;
            if (c > MAX_FRAME_DELAY) c = MAX_FRAME_DELAY;
            if (c != delay) {
                delay = c;
                readSlot = wrapBelow(writeSlot - c);
            }
        }
        if (!spectrumIn.updated) return;
        const int32_t size = spectrumIn.value.byteCount();
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;

        const int bins = frame.bins();
        if (frame.fftSize() != lastFftSize) {
            lastFftSize = frame.fftSize();
            writeSlot = 0;
            readSlot = wrapBelow(-delay);
            for (auto& slot : ring) std::memset(slot, 0, static_cast<size_t>(bins) * BYTES_PER_BIN);
        }

        frame.copyBinsTo(ring[writeSlot]);
        sendFrame(spectrumOut, ring[readSlot], size);

        writeSlot = writeSlot == MAX_FRAME_DELAY ? 0 : writeSlot + 1;
        readSlot = readSlot == MAX_FRAME_DELAY ? 0 : readSlot + 1;
    }

private:
    // A slot index in -50..50 brought into 0..50.
    static int32_t wrapBelow(int32_t slot) { return slot < 0 ? slot + FRAME_DELAY_SLOTS : slot; }

    BlobInPin spectrumIn;
    IntInPin delayFrames;
    BlobOutPin spectrumOut;

    int32_t delay = 0;
    int32_t lastFftSize = 0;
    int32_t writeSlot = 0;
    int32_t readSlot = 0;
    float ring[FRAME_DELAY_SLOTS][FRAME_BUFFER_FLOATS] = {};
};

}  // namespace

QSM_REGISTER_DSP_MODULE(FrameDelay, W16("FrameDelay"));

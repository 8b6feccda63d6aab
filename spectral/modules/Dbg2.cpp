#include <algorithm>
#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/cis_table.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/hop_clock.h"

// Dbg2: a test frame source. Every hop it sends a frame whose only non-zero
// bin is bin 20, holding -0.5 times a phasor that turns per hop exactly as a
// steady sinusoid on bin 20 would (frac(20 / overlap) turns: still for
// overlaps 2 and 4, half a turn for 8). Frames leave at the exact sample where
// the hop ends, from the process function; the module never sleeps.
//
// Size and overlap come from two list pins; values outside their lists are
// ignored. No frame is built until both are known. Before the size arrives,
// the very first sample carries one empty frame, as the module always did.
//
// Real-time contract: every array is fixed inside the object; nothing
// allocates except the output blob taking a new byte count on a size change.
namespace {

class Dbg2 final : public MpBase {
public:
    Dbg2() {
        registerPin(0, &fftSizeIndex);
        registerPin(1, &overlapIndex);
        registerPin(2, &spectrumOut);
        std::fill(std::begin(frame), std::end(frame), 0.0f);
        std::fill(std::begin(phasor), std::end(phasor), 0.0f);
        std::fill(std::begin(advance), std::end(advance), 0.0f);
        setSleepMode(false);
        setProcessFunction(&Dbg2::processSamples);
    }

    void onPinsChanged() override {
        bool changed = false;
        if (fftSizeIndex.updated) {
            const int n = fftSizeForIndex(fftSizeIndex.value);
            if (n != 0 && n != fftSize) {
                fftSize = n;
                bins = n / 2 + 1;
                changed = true;
            }
        }
        if (overlapIndex.updated) {
            const int o = overlapForIndex(overlapIndex.value);
            if (o != 0 && o != overlap) {
                overlap = o;
                changed = true;
            }
        }
        if (changed) {
            needsRebuild = true;
            hopClock.setHop(fftSize != 0 && overlap != 0 ? fftSize / overlap : 0);
        }
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        if (!hopClock.running()) {
            // Size or overlap still unknown. The empty frame of a module that
            // has no size yet goes out once, at the first sample it processes.
            if (bins == 0 && !sentEmptyFrame && sampleFrames > 0) {
                sentEmptyFrame = true;
                sendFrame(spectrumOut, frame, 0, bufferOffset);
            }
            return;
        }
        if (needsRebuild) rebuild();

        hopClock.advance(sampleFrames, [&](int32_t s) { sendNextFrame(bufferOffset + s); });
    }

private:
    static constexpr int TEST_BIN = 20;

    void rebuild() {
        hopClock.restart();
        needsRebuild = false;
        for (int i = 0; i < bins; ++i) {
            // frac(i / overlap): overlap is a power of two, so this is exact.
            const float turns = static_cast<float>(i % overlap) / static_cast<float>(overlap);
            const Phasor a = cisLookup(turns);
            phasor[2 * i] = 1.0f;
            phasor[2 * i + 1] = 0.0f;
            advance[2 * i] = a.re;
            advance[2 * i + 1] = a.im;
        }
    }

    void sendNextFrame(int32_t blockPosition) {
        for (int k = 0; k < bins; ++k) {
            float* p = phasor + 2 * k;
            const float* a = advance + 2 * k;
            if (k == TEST_BIN) {
                frame[2 * k] = -0.5f * p[0];
                frame[2 * k + 1] = -0.5f * p[1];
            } else {
                frame[2 * k] = 0.0f;
                frame[2 * k + 1] = 0.0f;
            }
            const float re = p[0] * a[0] - p[1] * a[1];
            const float im = p[0] * a[1] + p[1] * a[0];
            p[0] = re;
            p[1] = im;
        }
        sendFrame(spectrumOut, frame, bins * BYTES_PER_BIN, blockPosition);
    }

    ListInPin fftSizeIndex;
    ListInPin overlapIndex;
    BlobOutPin spectrumOut;

    HopClock hopClock;  // frames are due on a grid of N / overlap samples
    int32_t overlap = 0;     // 2, 4 or 8 once known
    int32_t fftSize = 0;     // N once known
    int32_t bins = 0;        // N/2 + 1
    bool needsRebuild = false;
    bool sentEmptyFrame = false;
    float frame[FRAME_BUFFER_FLOATS];
    float phasor[2 * MAX_FRAME_BINS];   // current phase of each bin
    float advance[2 * MAX_FRAME_BINS];  // per-hop turn of each bin
};

}  // namespace

QSM_REGISTER_DSP_MODULE(Dbg2, W16("Dbg2"));

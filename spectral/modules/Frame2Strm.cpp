#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/peak_model.h"

// Frame2Strm: a frame that arrives now and then, turned into a steady stream
// at a fixed hop, as FFT2Audio needs for a continuous sound. The latest frame
// of a strictly valid size (no trailing bytes) is kept and, while the module
// runs, sent at every multiple of the hop (N / overlap) of the module's own
// free-running sample count, stamped with that exact sample. The count runs
// modulo 16384, which every hop divides, so the grid does not depend on the
// block size and keeps its phase while the module is stopped.
//
// Plain mode sends the kept frame as it is. Resynthesis mode (mode 1) sends
// the kept frame's peaks redrawn for every emission, their phases advanced by
// one hop of the chosen overlap and moved by the transposition (10 x the
// pitch sample = octaves, read at the start of the process piece). A new
// frame, or switching to resynthesis, restarts the peaks' phases from the
// frame. The overlap starts at 2, the pin's initial choice.
//
// Real-time contract: the kept frame, its peaks and the output frame are
// fixed inside the object; an emission costs a copy, in resynthesis mode also
// 33 complex multiply-adds per peak. The output pin reallocates only when
// the frame size changes.
namespace {

// The sample count's modulus: a multiple of every hop (32 to 8192 samples).
constexpr uint32_t GRID_PERIOD = 16384;

class Frame2Strm final : public MpBase {
public:
    Frame2Strm() {
        registerPin(0, &run);
        registerPin(1, &spectrumIn);
        registerPin(2, &overlapChoice);
        registerPin(3, &streamMode);
        registerPin(4, &pitchIn);
        registerPin(5, &spectrumOut);
        std::fill(std::begin(work), std::end(work), 0.0f);
        std::fill(std::begin(keptFrame), std::end(keptFrame), 0.0f);
        setSleepMode(false);
        setProcessFunction(&Frame2Strm::processSamples);
    }

    void onPinsChanged() override {
        if (run.updated) running = run.value;
        if (overlapChoice.updated) {
            const int32_t o = overlapForIndex(overlapChoice.value);
            if (o != 0) {
                overlap = o;
                if (fftSize != 0) hop = fftSize / overlap;
            }
        }
        if (streamMode.updated) {
            if (fftSize != 0 && streamMode.value == 1) peaks.analysePeaks(keptFrame, bins);
            resynthesize = streamMode.value == 1;
        }
        if (spectrumIn.updated) {
            const int32_t size = spectrumIn.value.byteCount();
            if (!isValidFrameSizeStrict(size) || !spectrumIn.value.bytes()) return;
            const SpectrumFrameView frame(spectrumIn.value.bytes(), size);
            if (frame.fftSize() != fftSize) {
                fftSize = frame.fftSize();
                bins = frame.bins();
                hop = fftSize / overlap;
            }
            frame.copyBinsTo(keptFrame);
            if (resynthesize) peaks.analysePeaks(keptFrame, bins);
        }
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        if (hop <= 0) {
            sampleCounter = (sampleCounter + static_cast<uint32_t>(sampleFrames)) % GRID_PERIOD;
            return;
        }
        const uint32_t h = static_cast<uint32_t>(hop);
        int32_t s = 0;
        while (s < sampleFrames) {
            // The hop divides GRID_PERIOD: a frame is due where the count is
            // a multiple of it.
            const uint32_t sinceDue = sampleCounter & (h - 1);
            if (sinceDue == 0 && running) emit(bufferOffset + s);
            const int32_t step = std::min<int32_t>(sampleFrames - s, static_cast<int32_t>(h - sinceDue));
            s += step;
            sampleCounter = (sampleCounter + static_cast<uint32_t>(step)) % GRID_PERIOD;
        }
    }

private:
    void emit(int32_t blockPosition) {
        const float* content = keptFrame;
        if (resynthesize) {
            const float x = 10.0f * pitchIn.sampleAt(-1);
            if (!(x == shiftOctaves)) {
                shiftOctaves = x;
                peaks.pitchRatio = std::exp2(x);
            }
            peaks.resynthesizePeaks(work, bins, overlap);
            content = work;
        }
        sendFrame(spectrumOut, content, bins * BYTES_PER_BIN, blockPosition);
    }

    BoolInPin run;
    BlobInPin spectrumIn;
    ListInPin overlapChoice;
    ListInPin streamMode;
    AudioInPin pitchIn;
    BlobOutPin spectrumOut;

    int32_t fftSize = 0;  // N of the kept frame; 0: no frame yet
    int32_t bins = 0;
    int32_t overlap = 2;
    int32_t hop = 0;
    bool running = false;
    bool resynthesize = false;
    uint32_t sampleCounter = 0;  // the module's sample count modulo GRID_PERIOD
    float shiftOctaves = 0.0f;
    float work[FRAME_BUFFER_FLOATS];
    float keptFrame[FRAME_BUFFER_FLOATS];
    PeakSet peaks;  // peaks of keptFrame, the transposition ratio and the drawing taps
};

}  // namespace

QSM_REGISTER_DSP_MODULE(Frame2Strm, W16("Frame2Strm"));

#include <algorithm>
#include <cmath>
#include <iterator>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/peak_lobes.h"

// Decimator: thins a spectrum out lobe by lobe. The power spectrum is cut
// into peak lobes (segmentLobes); each lobe's top magnitude is compared with
// the threshold, a percentage of the frame's largest magnitude, and the whole
// lobe is kept (its bins copied unchanged) or silenced. Mode 0 keeps lobes at
// or above the threshold (the tonal part), mode 1 those at or below it (the
// residue), any other mode nothing. Bins outside every lobe (zero bins) stay
// silent. Settings apply from the next frame.
//
// Real-time contract: the output frame, powers and lobes are fixed members;
// one pass to cut, one copy per kept bin, nothing allocated. The module works
// only when a frame arrives and may sleep in between.
namespace {

class Decimator final : public MpBase {
public:
    Decimator() {
        registerPin(0, &spectrumIn);
        registerPin(1, &thresholdPercent);
        registerPin(2, &keepMode);
        registerPin(3, &spectrumOut);
        std::fill(std::begin(work), std::end(work), 0.0f);
        std::fill(std::begin(input), std::end(input), 0.0f);
        std::fill(std::begin(power), std::end(power), 0.0f);
    }

    void onPinsChanged() override {
        if (thresholdPercent.updated) {
            const float v = thresholdPercent.value;
            threshold = (v == v ? std::max(0.0f, std::min(v, 100.0f)) : 100.0f) * 0.01f;
        }
        if (keepMode.updated) mode = keepMode.value;
        if (!spectrumIn.updated) return;
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;
        frame.copyBinsTo(input);
        selectLobes(frame.bins());
        sendFrame(spectrumOut, work, spectrumIn.value.byteCount());
    }

private:
    void selectLobes(int32_t bins) {
        for (int32_t i = 0; i < bins; ++i) power[i] = input[2 * i] * input[2 * i] + input[2 * i + 1] * input[2 * i + 1];
        std::fill(work, work + 2 * bins, 0.0f);
        segmentLobes(power, bins, lobes);
        if (lobes.count == 0) return;
        const float limit = std::sqrt(lobes.maxValue) * threshold;  // a magnitude
        for (int32_t k = 0; k < lobes.count; ++k) {
            const float m = std::sqrt(power[lobes.lobePeak[k]]);
            const bool keep = mode == 0 ? m >= limit : mode == 1 ? m <= limit : false;
            if (!keep) continue;
            std::copy(input + 2 * lobes.lobeStart[k], input + 2 * lobes.lobeEnd[k] + 2, work + 2 * lobes.lobeStart[k]);
        }
    }

    BlobInPin spectrumIn;
    FloatInPin thresholdPercent;
    ListInPin keepMode;
    BlobOutPin spectrumOut;

    float work[FRAME_BUFFER_FLOATS];
    float input[FRAME_BUFFER_FLOATS];
    float power[MAX_FRAME_BINS];
    PeakLobes lobes;
    int32_t mode = 0;
    float threshold = 1.0f;  // a fraction of the largest magnitude
};

}  // namespace

QSM_REGISTER_DSP_MODULE(Decimator, W16("Decimator"));

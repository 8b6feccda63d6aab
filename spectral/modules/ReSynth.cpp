#include <algorithm>
#include <iterator>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/peak_model.h"

// ReSynth: rebuilds each frame from its strong peaks alone. Every bin that is
// a local power maximum and reaches the threshold, a percentage of the
// frame's largest bin power (1 % keeps peaks down to 20 dB below it), is
// replaced by the ideal Hann-window peak of its estimated offset, amplitude
// and phase, drawn around its own bin; noise, weak partials and sidelobes
// disappear. Nothing is moved and nothing carries from frame to frame.
//
// Real-time contract: the output frame, powers and kernel are fixed members;
// 33 complex multiply-adds per drawn peak, nothing allocated. The module
// works only when a frame arrives and may sleep in between.
namespace {

class ReSynth final : public MpBase {
public:
    ReSynth() {
        registerPin(0, &spectrumIn);
        registerPin(1, &thresholdPercent);
        registerPin(2, &spectrumOut);
        std::fill(std::begin(work), std::end(work), 0.0f);
        std::fill(std::begin(input), std::end(input), 0.0f);
        std::fill(std::begin(power), std::end(power), 0.0f);
    }

    void onPinsChanged() override {
        if (thresholdPercent.updated) {
            const float t = thresholdPercent.value * 0.01f;
            threshold = t < 0.0f ? 0.0f : t <= 1.0f ? t : 1.0f;  // NaN gives 1
        }
        if (!spectrumIn.updated) return;
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;
        frame.copyBinsTo(input);
        resynthesizePeaks(frame.bins());
        sendFrame(spectrumOut, work, spectrumIn.value.byteCount());
    }

private:
    void resynthesizePeaks(int32_t bins) {
        float maxPower = 0.0f;
        for (int32_t i = 0; i < bins; ++i) {
            power[i] = input[2 * i] * input[2 * i] + input[2 * i + 1] * input[2 * i + 1];
            if (power[i] > maxPower) maxPower = power[i];
        }
        std::fill(work, work + 2 * bins, 0.0f);
        if (maxPower == 0.0f) return;
        const float floor = maxPower * threshold;
        for (int32_t i = 0; i < bins; ++i) {
            const float below = i > 0 ? power[i - 1] : 0.0f;
            const float above = i + 1 < bins ? power[i + 1] : 0.0f;
            if (!isPeak(below, power[i], above) || !(power[i] >= floor)) continue;
            const PeakMeasure m = measurePeak(input[2 * i], input[2 * i + 1], below, above);
            const Phasor c = cisLookup(m.phase);
            fillHannPeakKernel(kernel, m.offset);
            placePeak(work, bins, i, Phasor{m.amplitude * c.re, m.amplitude * c.im}, kernel);
        }
    }

    BlobInPin spectrumIn;
    FloatInPin thresholdPercent;
    BlobOutPin spectrumOut;

    float work[FRAME_BUFFER_FLOATS];
    float input[FRAME_BUFFER_FLOATS];
    float power[MAX_FRAME_BINS];
    float threshold = 0.0f;  // a fraction of the largest bin power
    ShiftKernel kernel;      // scratch taps of the peak drawing
};

}  // namespace

QSM_REGISTER_DSP_MODULE(ReSynth, W16("ReSynth"));

#include "plugin_framework/gui/gui_registration.h"
#include "spectral/core/octave_axis.h"

// ScalePos2Freq (GUI side): a position on the OctaveAxis (pin 0, 0..1) and
// a frequency in Hz (pin 3), converted both ways for an octave count (pin 1,
// below 1 counts as 1, capped at the axis' largest) and a sample rate (pin
// 2, 48000 until a non-zero rate arrives). Position, octave and rate updates
// recompute the frequency; a frequency update writes the position, and the
// position update that this write may bring back from the host does not
// convert forward again. Positions and relative frequencies are clamped to
// 0..1 (a NaN gives 1) before conversion; no pin is rewritten but the
// converted one, and only when its value changes.
class ScalePos2Freq final : public MpGuiBase {
public:
    ScalePos2Freq() : axis(1) {
        registerNextGuiPin(&position, &ScalePos2Freq::onPositionChanged);
        registerNextGuiPin(&octaves, &ScalePos2Freq::onOctavesChanged);
        registerNextGuiPin(&rate, &ScalePos2Freq::onSampleRateChanged);
        registerNextGuiPin(&frequency, &ScalePos2Freq::onFrequencyChanged);
    }

    void onPositionChanged() {
        if (updating) return;
        put(frequency, forward(position.value));
    }

    void onOctavesChanged() {
        const int32_t n = clampOctaves(octaves.value);
        if (static_cast<float>(n) == axis.octaves()) return;
        axis = OctaveAxis(n);
        put(frequency, forward(position.value));
    }

    void onSampleRateChanged() {
        const float s = rate.value;
        if (s == 0.0f || s == sampleRate) return;
        sampleRate = s;
        put(frequency, forward(position.value));
    }

    void onFrequencyChanged() {
        const bool outer = !updating;
        updating = true;
        put(position, inverse(frequency.value));
        if (outer) updating = false;
    }

private:
    // Below 0 gives 0, anything else min(x, 1), so a NaN gives 1.
    static float clampUnit(float x) {
        if (x < 0.0f) return 0.0f;
        return x <= 1.0f ? x : 1.0f;
    }

    float forward(float p) const { return sampleRate * axis.fraction(clampUnit(p)) * 0.5f; }
    float inverse(float f) const { return axis.position(clampUnit((f * 2.0f) / sampleRate)); }

    // pin := x: stores and sends only a value that differs (NaN always does).
    static void put(FloatGuiPin& pin, float x) {
        if (x == pin.value) return;
        pin.value = x;
        pin.transmit();
    }

    FloatGuiPin position;
    IntGuiPin octaves;
    FloatGuiPin rate;
    FloatGuiPin frequency;
    float sampleRate = 48000.0f;
    OctaveAxis axis;
    bool updating = false;
};

QSM_REGISTER_GUI_MODULE(ScalePos2Freq, W16("ScalePos2Freq"));

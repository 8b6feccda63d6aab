// QuadOscillator: one phase accumulator driving ramp, saw, pulse and
// triangle outputs, each with its own level input, in one of five waveform
// shapes, with hard/soft sync, an "Active" gate, audio-rate frequency
// modulation (full or half rate) and phase modulation.
//
// Units: audio values are in the host's units (1.0 = 10 V). The phase is kept
// in turns, 0 <= phase < 1. Pitch follows 1 V/octave (0.5 = 5 V = 440 Hz) or
// 1 V/kHz.
//
// Real-time contract: nothing allocates; the process functions only read the
// input buffers over [start, start + count) and write the four outputs there.
#pragma once

#include "classic_sdk/semodule_base.h"

class QuadOscillator : public SEModule_base {
public:
    QuadOscillator(SEHostCallback callback, int host_tag);
    ~QuadOscillator() override;
    QuadOscillator(const QuadOscillator&) = delete;
    QuadOscillator& operator=(const QuadOscillator&) = delete;

    static bool FillIdentity(SEModuleIdentity* identity);

    bool DescribePin(int index, SEPinProperties* props) override;
    void Startup() override;
    void InputStatusChanged(SEPin* pin) override;

    void ProcessPerfect(int start, int count);
    void ProcessPerfectModulated(int start, int count);
    void ProcessPerfect2(int start, int count);
    void ProcessPerfect2Modulated(int start, int count);
    void ProcessBright(int start, int count);
    void ProcessBrightModulated(int start, int count);
    void ProcessMedium(int start, int count);
    void ProcessMediumModulated(int start, int count);
    void ProcessDark(int start, int count);
    void ProcessDarkModulated(int start, int count);
    void ProcessUntilSleep(int start, int count);

    enum Shape { SHAPE_PERFECT = 0, SHAPE_PERFECT2 = 1, SHAPE_BRIGHT = 2, SHAPE_MEDIUM = 3, SHAPE_DARK = 4 };

private:
    enum Pin {
        PIN_PITCH = 0,
        PIN_WIDTH,
        PIN_SYNC,
        PIN_PHASE,
        PIN_PHASE_MOD,
        PIN_RAMP_LEVEL,
        PIN_SAW_LEVEL,
        PIN_PULSE_LEVEL,
        PIN_TRIANGLE_LEVEL,
        PIN_SYNC_THRESHOLD,
        PIN_SYNC_ADVANCE,
        PIN_ACTIVE,
        PIN_FM_MODE,
        PIN_PM_MODE,
        PIN_SHAPE,
        PIN_RAMP_OUT,
        PIN_SAW_OUT,
        PIN_PULSE_OUT,
        PIN_TRIANGLE_OUT,
        PIN_FREQ_SCALE,
        PIN_TOTAL
    };

    // Levels as read from the inputs: the four limited to -2..2, plus the
    // unlimited multiples of the pulse level that the edge formulas use.
    struct Levels {
        float ramp = 0.f, saw = 0.f, pulse = 0.f, triangle = 0.f;
        float half = 0.f, pulse10 = 0.f, pulse20 = 0.f;
    };

    // One sample of the four outputs.
    struct Wave {
        float ramp = 0.f, saw = 0.f, pulse = 0.f, tri = 0.f;
    };
    static Wave PerfectWave(float k, float w, bool pulse_on, const Levels& lv);
    Wave Perfect2Wave(float k, float w, float x, bool pulse_on, const Levels& lv);  // moves the edge memories
    template <int S>
    static Wave SoftWave(float k, float w, float x, bool pulse_on, const Levels& lv);

    template <int S, bool Modulated>
    void Run(int start, int count);

    void ReadLevels(int at, Levels& lv) const;
    void UpdateFrequency(float pitch);
    void AdvancePhase();
    SEProcessEntry SelectedLoop() const;
    int ChoiceValue(std::int32_t stored) const { return static_cast<std::int16_t>(stored); }

    // Pin storage: audio pins hold the address of the current buffer.
    float* m_in[12];
    std::int32_t m_fm_mode;
    std::int32_t m_pm_mode;
    std::int32_t m_shape;
    float* m_out[4];  // ramp, saw, pulse, triangle
    std::int32_t m_freq_scale;

    float m_phase;
    float m_increment;
    float m_last_pitch;
    bool m_sync_armed;
    float m_inverse_rate;
    float m_quarter_rate;
    int m_sleep_countdown;
    float m_last_pulse_sign;  // Perfect 2 edge memories
    float m_last_ramp;
};

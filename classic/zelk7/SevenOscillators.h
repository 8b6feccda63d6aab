// zelk7: seven trapezoid square-wave oscillators summed into one output.
// Their pitches are taken from seven inputs only at each rising edge of the
// gate, when all seven restart together at phase 0.
//
// Frequencies are quantised: each oscillator steps through a 10000-step wave
// table by a whole number of steps per sample, 10000 / (period in whole
// samples), so its real frequency is increment * fs / 10000.
//
// Units: pitches are 1 V/octave in host units (0.5 = 5 V = 440 Hz).
//
// Real-time contract: both tables live inside the module object (about a
// megabyte) and are filled at start-up; processing never allocates.
#pragma once

#include <cstdint>

#include "classic_sdk/semodule_base.h"

class SevenOscillators : public SEModule_base {
public:
    SevenOscillators(SEHostCallback callback, int host_tag);
    ~SevenOscillators() override;
    SevenOscillators(const SevenOscillators&) = delete;
    SevenOscillators& operator=(const SevenOscillators&) = delete;

    static bool FillIdentity(SEModuleIdentity* identity);

    bool DescribePin(int index, SEPinProperties* props) override;
    void Startup() override;
    void InputStatusChanged(SEPin* pin) override;

    void Process(int start, int count);

    static constexpr int kOscillators = 7;
    static constexpr int kPeriodEntries = 240001;  // pitch -1..+1 in steps of 1/120000
    static constexpr int kWaveSteps = 10000;

private:
    void BuildTables();

    float* m_gate;
    float* m_pitch[kOscillators];
    float* m_out;

    float m_period[kPeriodEntries];  // period in samples of pitch i/120000 - 1
    float m_wave[kWaveSteps];        // trapezoid square wave of amplitude 0.2
    int m_phase[kOscillators];
    int m_increment[kOscillators];
    float m_last_gate;
    float m_sample_rate;
};

// hallow5: a stereo algorithmic reverb. Each channel feeds five parallel
// feedback delay lines (comb filters); each line's output passes a one-pole
// damping low-pass, is fed back with a gain, and the five lines of a channel
// are averaged into its output. "ms" sets the longest delay; the other four
// follow from it by one of six fixed ratio sets ("form").
//
// Units: host units (1.0 = 10 V); "ms" 1.0 is a longest delay of 10 ms.
//
// Real-time contract: the ten delay lines live inside the module object
// (about 3.7 MB); nothing allocates after construction.
#pragma once

#include <cstdint>

#include "classic_sdk/semodule_base.h"

class Reverb : public SEModule_base {
public:
    Reverb(SEHostCallback callback, int host_tag);
    ~Reverb() override;
    Reverb(const Reverb&) = delete;
    Reverb& operator=(const Reverb&) = delete;

    static bool FillIdentity(SEModuleIdentity* identity);

    bool DescribePin(int index, SEPinProperties* props) override;
    void Startup() override;
    void InputStatusChanged(SEPin* pin) override;

    void Process(int start, int count);

    static constexpr int kLineLength = 96000;
    static constexpr int kMaxDelay = kLineLength - 1;
    static constexpr int kLinesPerChannel = 5;

private:
    void ClearDelayLines();
    void UpdateDelays(float ms);

    float* m_in_left;
    float* m_in_right;
    float* m_ms;
    float* m_gain;
    float* m_damp;
    std::int32_t m_form;
    float* m_out_left;
    float* m_out_right;

    float m_lines[2 * kLinesPerChannel][kLineLength];  // 0..4 left, 5..9 right
    int m_write;                                       // shared write index
    int m_delay[kLinesPerChannel];                     // e, f, g, h, l (l the longest)
    int m_read[kLinesPerChannel];
    float m_last_ms;
    bool m_delays_set;  // the delays are computed on the first processed sample
    float m_damp_state[2 * kLinesPerChannel];
    float m_tap[2 * kLinesPerChannel];
    float m_sample_rate;
};

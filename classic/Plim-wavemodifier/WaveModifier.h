// The wave modifier: a two-stage threshold-and-fold wave shaper.
//
// Each stage reflects the part of the signal above its upper threshold (or
// below its lower one) back toward that threshold, scaled by a fold factor;
// the second stage works on the first stage's result, and a level scales the
// output. Every parameter is an audio input, in host units (1.0 = 10 V).
//
// Real-time contract: nothing allocates after start-up (the pins are built
// there); the process functions only read and write the pin buffers.
#pragma once

#include "classic_sdk/semodule_base.h"

class WaveModifier : public SEModule_base {
public:
    enum Pin {
        PIN_INPUT,
        PIN_HI_THRESH,
        PIN_LO_THRESH,
        PIN_HI_FOLD,
        PIN_LO_FOLD,
        PIN_HI_THRESH2,
        PIN_LO_THRESH2,
        PIN_HI_FOLD2,
        PIN_LO_FOLD2,
        PIN_LEVEL,
        PIN_OUTPUT,
        PIN_COUNT
    };

    WaveModifier(SEHostCallback callback, int host_tag);
    ~WaveModifier() override;

    static bool FillIdentity(SEModuleIdentity* identity);

    bool DescribePin(int index, SEPinProperties* props) override;
    void Startup() override;
    void InputStatusChanged(SEPin* pin) override;

    void Process(int start, int count);
    void ProcessUntilSleep(int start, int count);

    // One sample through both stages and the level.
    static float Shape(float x, float hi, float lo, float hi_fold, float lo_fold, float hi2,
                       float lo2, float hi_fold2, float lo_fold2, float level) {
        if (x > hi) {
            x = hi - hi_fold * (x - hi);
        } else if (x < lo) {
            x = lo - lo_fold * (x - lo);
        }
        if (x > hi2) {
            x = hi2 - hi_fold2 * (x - hi2);
        } else if (x < lo2) {
            x = lo2 - lo_fold2 * (x - lo2);
        }
        return level * x;
    }

private:
    // Sample-buffer slots: the host keeps each one pointing at its pin's buffer.
    float* m_buffers[PIN_COUNT];
    int m_sleep_countdown;
};

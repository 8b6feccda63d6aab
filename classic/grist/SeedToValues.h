// grist: one "seed" input turned into GRIST_OUTPUTS deterministic, noise-like
// values in (-1, 1), one per output. A chain of sums adds the seed times each
// output's multiplier to the previous sum; each output takes the fractional
// part of its sum. The values change only when the seed changes.
//
// One source, built three times: grist16, grist12 and grist8 (GRIST_OUTPUTS
// 16, 12 or 8).
//
// Real-time contract: nothing allocates.
#pragma once

#include <cstdint>

#include "classic_sdk/semodule_base.h"

#ifndef GRIST_OUTPUTS
#define GRIST_OUTPUTS 16
#endif
static_assert(GRIST_OUTPUTS == 16 || GRIST_OUTPUTS == 12 || GRIST_OUTPUTS == 8,
              "grist builds have 16, 12 or 8 outputs");

class SeedToValues : public SEModule_base {
public:
    static constexpr int kOutputs = GRIST_OUTPUTS;

    SeedToValues(SEHostCallback callback, int host_tag);
    ~SeedToValues() override;
    SeedToValues(const SeedToValues&) = delete;
    SeedToValues& operator=(const SeedToValues&) = delete;

    static bool FillIdentity(SEModuleIdentity* identity);

    bool DescribePin(int index, SEPinProperties* props) override;
    void Startup() override;
    void InputStatusChanged(SEPin* pin) override;

    void Process(int start, int count);
    void ProcessUntilSleep(int start, int count);

private:
    void Reseed(float seed);

    float* m_seed;
    float* m_out[kOutputs];
    float m_values[kOutputs];
    float m_last_seed;
    int m_sleep_countdown;
};

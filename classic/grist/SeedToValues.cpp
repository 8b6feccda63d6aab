#include "classic/grist/SeedToValues.h"

#include <cmath>

namespace {

#if GRIST_OUTPUTS == 16
const char kName[] = "grist16";
const char kModuleId[] = "vosk grist16";
const char kAbout[] = "grist16 by the Quorin classic team\n\n 7/15/07\n\n";
const float kMultipliers[] = {67.3, 71.9, 73.9, 74.3, 76.1, 76.9, 82.9, 83.9,
                              85.7, 90.7, 93.7, 94.7, 95.3, 96.7, 97.1, 98.3};
constexpr float kInitialSeed = 0.f;
#elif GRIST_OUTPUTS == 12
const char kName[] = "grist12";
const char kModuleId[] = "vosk grist12";
const char kAbout[] = "grist12 by the Quorin classic team\n\n 7/21/07\n\n";
const float kMultipliers[] = {67.3, 71.9, 73.9, 74.3, 76.1, 76.9, 82.9, 83.9, 85.7, 90.7, 93.7, 94.7};
constexpr float kInitialSeed = 0.f;
#else
const char kName[] = "grist8";
const char kModuleId[] = "vosk grist8";
const char kAbout[] = "grist8 by the Quorin classic team\n\n 7/15/07\n\n";
const float kMultipliers[] = {76.1, 82.9, 85.7, 94.7, 95.3, 96.7, 97.1, 98.3};
constexpr float kInitialSeed = -11.f;
#endif
static_assert(sizeof(kMultipliers) / sizeof(kMultipliers[0]) == GRIST_OUTPUTS, "one multiplier per output");

}  // namespace

SeedToValues::SeedToValues(SEHostCallback callback, int host_tag)
    : SEModule_base(callback, host_tag),
      m_seed(nullptr),
      m_out{},
      m_values{},
      m_last_seed(kInitialSeed),
      m_sleep_countdown(0) {}

SeedToValues::~SeedToValues() = default;

bool SeedToValues::FillIdentity(SEModuleIdentity* identity) {
    identity->display_name = kName;
    identity->module_id = kModuleId;
    identity->about_text = kAbout;
    return true;
}

bool SeedToValues::DescribePin(int index, SEPinProperties* props) {
    if (index < 0 || index > kOutputs) return false;
    props->value_type = DT_FSAMPLE;
    if (index == 0) {
        props->storage = &m_seed;
        props->direction = DR_INPUT;
        props->label = "seed";
        props->default_text = "0";
    } else {
        props->storage = &m_out[index - 1];
        props->direction = DR_OUT;
        props->label = "out";
        props->default_text = nullptr;
    }
    props->extra_text = nullptr;
    return true;
}

void SeedToValues::Startup() {
    SEModule_base::Startup();
    ChooseProcess(SE_PROCESS(SeedToValues, Process));
    for (float& v : m_values) v = 0.f;
    m_last_seed = kInitialSeed;
}

void SeedToValues::InputStatusChanged(SEPin*) {
    SEPin* seed = PinAt(0);
    int status = seed->Status();
    if (status < STATUS_STREAMING) {
        const float now = seed->CurrentSample();
        if (now == 0.f || now != now) status = STATUS_ONE_CHANGE;
    }
    const int clock = SampleClock();
    for (int k = 1; k <= kOutputs; ++k) PinAt(k)->SendStatus(clock, status);
    if (status == STATUS_STREAMING) {
        ChooseProcess(SE_PROCESS(SeedToValues, Process));
    } else {
        m_sleep_countdown = CurrentBlockSize();
        ChooseProcess(SE_PROCESS(SeedToValues, ProcessUntilSleep));
    }
}

// The chain of sums, computed in extended precision from the float seed and
// float constants, each rounded to float before the next one uses it, and
// the fractional part of each (of the sign of the sum). The fractional part
// is taken in floating point, exact for every float; a sum that is not
// finite (the seed -0.1 makes the first divisor 0) gives 0.
void SeedToValues::Reseed(float seed) {
    const long double x = seed;
    float sums[kOutputs];
    sums[0] = static_cast<float>((x + 1.19f) / (x + 0.1f) + x * kMultipliers[0]);
    for (int k = 1; k < kOutputs; ++k) sums[k] = static_cast<float>(x * kMultipliers[k] + sums[k - 1]);
    for (int k = 0; k < kOutputs; ++k) {
        const float s = sums[k];
        m_values[k] = std::isfinite(s) ? s - std::trunc(s) : 0.f;
    }
}

void SeedToValues::Process(int start, int count) {
    if (m_seed == nullptr) return;
    for (const float* out : m_out)
        if (out == nullptr) return;
    for (int i = start; i < start + count; ++i) {
        const float seed = m_seed[i];
        // A NaN compares unequal to everything but still counts as no change;
        // an infinite seed leaves the values as they are.
        if (seed != m_last_seed && std::isfinite(seed)) {
            m_last_seed = seed;
            Reseed(seed);
        }
        for (int k = 0; k < kOutputs; ++k) m_out[k][i] = m_values[k];
    }
}

void SeedToValues::ProcessUntilSleep(int start, int count) {
    Process(start, count);
    m_sleep_countdown -= count;
    if (m_sleep_countdown <= 0) InvokeHost(HOST_MAY_SLEEP, 0, 0, nullptr, 0.f);
}

SE_DECLARE_MODULE(SeedToValues)

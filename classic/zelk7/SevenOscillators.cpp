/*
 * Seven trapezoid oscillators are summed into one output. Startup fills a period table for the
 * current sample rate and a 10000-step wave table, and Process reads both. At each rising gate
 * edge, each oscillator's pitch is looked up as a whole-sample period and turned into a
 * whole-number phase increment, and its phase restarts at 0; between edges the increments stay
 * fixed.
 */
#include "classic/zelk7/SevenOscillators.h"

#include <cmath>

#include "classic_sdk/se_math.h"

SevenOscillators::SevenOscillators(SEHostCallback callback, int host_tag)
    : SEModule_base(callback, host_tag),
      m_gate(nullptr),
      m_pitch{},
      m_out(nullptr),
      m_period{},
      m_wave{},
      m_phase{},
      m_increment{},
      m_last_gate(-999.f),
      m_sample_rate(0.f) {}

SevenOscillators::~SevenOscillators() = default;

bool SevenOscillators::FillIdentity(SEModuleIdentity* identity) {
    identity->display_name = "zelk7";
    identity->module_id = "zelk7";
    identity->about_text = "zelk7 by the Quorin classic team\n05/13/08\n\n\n";
    return true;
}

bool SevenOscillators::DescribePin(int index, SEPinProperties* props) {
    static const char* const kLabels[] = {"gate", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "out"};
    static const char* const kDefaults[] = {"10",  "3.6",  "4.35", "4.55", "4.8",
                                            "5.3", "5.75", "5.95", nullptr};
    if (index < 0 || index > 8) return false;
    if (index == 0)
        props->storage = &m_gate;
    else if (index <= kOscillators)
        props->storage = &m_pitch[index - 1];
    else
        props->storage = &m_out;
    props->direction = index == 8 ? DR_OUT : DR_INPUT;
    props->value_type = DT_FSAMPLE;
    props->label = kLabels[index];
    props->default_text = kDefaults[index];
    props->extra_text = nullptr;
    return true;
}

namespace {

// The frequency of every pitch step, the same for every instance and sample
// rate: worked out once per process, so that an instance's start-up costs
// 240001 divisions rather than as many powers.
const double* pitchStepFrequencies() {
    // A function-local static, so the powers run once on first use, and every later Startup reuses
    // them.
    static const double* const table = [] {
        static double hz[SevenOscillators::kPeriodEntries];
        for (int i = 0; i < SevenOscillators::kPeriodEntries; ++i) {
            // Index 0 is pitch -1, 240000 is pitch +1, and 180000 is pitch 0.5.
            const float pitch = static_cast<float>(i) / 120000.f - 1.f;
            hz[i] = sePitchToHz(pitch);
        }
        return hz;
    }();
    return table;
}

}  // namespace

void SevenOscillators::BuildTables() {
    const double fs = CurrentSampleRate();
    const double* hz = pitchStepFrequencies();
    // Only this division depends on the sample rate, so it is redone at each Startup.
    for (int i = 0; i < kPeriodEntries; ++i) m_period[i] = static_cast<float>(fs / hz[i]);
    for (int j = 0; j < kWaveSteps; ++j) {
        float w;
        // Rises from 0 to 0.2 over steps 0..199, holds to 4799, falls through 0 at 5000 to -0.2 at
        // 5200, holds to 9799, then climbs back toward 0 by 9999.
        if (j < 200)
            w = 0.001f * j;
        else if (j < 4800)
            w = 0.2f;
        else if (j < 5000)
            w = 0.2f - 0.001f * (j - 4800);
        else if (j < 5200)
            w = -0.001f * (j - 5000);
        else if (j < 9800)
            w = -0.2f;
        else
            w = 0.001f * (j - 9800) - 0.2f;
        m_wave[j] = w;
    }
}

void SevenOscillators::Startup() {
    SEModule_base::Startup();
    ChooseProcess(SE_PROCESS(SevenOscillators, Process));
    BuildTables();
    m_sample_rate = CurrentSampleRate();
    for (int k = 0; k < kOscillators; ++k) m_phase[k] = m_increment[k] = 0;
    // Makes the first positive gate a rising edge; until then every increment is 0 and the output
    // stays 0.
    m_last_gate = -999.f;
    PinAt(8)->SendStatus(SampleClock(), STATUS_STREAMING);
}

void SevenOscillators::InputStatusChanged(SEPin*) {}

void SevenOscillators::Process(int start, int count) {
    if (m_gate == nullptr || m_out == nullptr) return;
    for (const float* p : m_pitch)
        if (p == nullptr) return;
    for (int i = start; i < start + count; ++i) {
        const float gate = m_gate[i];
        if (gate > 0.f && !(m_last_gate > 0.f)) {
            for (int k = 0; k < kOscillators; ++k) {
                m_phase[k] = 0;
                std::int32_t idx = seSaturatingInt((m_pitch[k][i] + 1.f) * 120000.f);
                if (idx < 0) idx = 0;
                if (idx > kPeriodEntries - 1) idx = kPeriodEntries - 1;
                // Example at 48 kHz, pitch 0.5 (440 Hz): a period of 109.09 becomes 109, the
                // increment is 10000 / 109 = 91, and the real frequency is 91 * 48000 / 10000 =
                // 436.8 Hz.
                const std::int32_t period = seSaturatingInt(m_period[idx]);
                // A period below one sample (pitches above the sample rate)
                // leaves the oscillator silent rather than dividing by zero.
                m_increment[k] = period >= 1 ? kWaveSteps / period : 0;
            }
        }
        float sum = 0.f;
        for (int k = 0; k < kOscillators; ++k) {
            sum += m_wave[m_phase[k]];
            int p = m_phase[k] + m_increment[k];
            while (p > kWaveSteps - 1) p -= kWaveSteps;
            m_phase[k] = p;
        }
        // Seven values of at most 0.2 in size keep the output within -1.4..1.4.
        m_out[i] = sum;
        m_last_gate = gate;
    }
}

SE_DECLARE_MODULE(SevenOscillators)

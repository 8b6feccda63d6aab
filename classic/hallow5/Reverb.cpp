#include "classic/hallow5/Reverb.h"

#include <cmath>
#include <cstring>

#include "classic_sdk/se_math.h"
#include "classic_sdk/se_pin_row.h"

namespace {

// Delay ratios of h, g, f and e to the longest delay l, by "form".
const float kRatios[6][4] = {
    {0.893f, 0.625f, 0.513f, 0.41f},  {0.841f, 0.577f, 0.457f, 0.381f}, {0.701f, 0.557f, 0.419f, 0.177f},
    {0.891f, 0.737f, 0.597f, 0.319f}, {0.937f, 0.727f, 0.457f, 0.277f}, {0.919f, 0.701f, 0.587f, 0.381f},
};

// Adds 1e-18 and subtracts it again: the sum keeps only the bits that 1e-18's
// precision holds (steps of 2^-83, about 1e-25), so a value below half a step
// comes back as exactly zero and a silent tail never reaches denormal numbers.
// Not the SDK's seFlushTiny, which zeroes |v| < 1e-30 and keeps all else.
inline float AddAndSubtractOffset(float y) { return (y + 1.0e-18f) - 1.0e-18f; }

// What a line or a filter may keep: finite values only, so one non-finite
// input sample cannot circulate in the feedback forever.
inline float Finite(float v) { return v - v == 0.f ? v : 0.f; }

// The damping filter y = d*t + (1-d)*y' is stable, and passes no frequency
// above unity gain, only for d in 0..1 (0..10 V): "damp" is held there, NaN
// at the low end. Beyond 1 it boosts high frequencies and the feedback loop
// blows up; below 0 its pole leaves the unit circle.
inline float StableDamp(float d) { return !(d > 0.f) ? 0.f : (d > 1.f ? 1.f : d); }

}  // namespace

Reverb::Reverb(SEHostCallback callback, int host_tag)
    : SEModule_base(callback, host_tag),
      m_in_left(nullptr),
      m_in_right(nullptr),
      m_ms(nullptr),
      m_gain(nullptr),
      m_damp(nullptr),
      m_form(0),
      m_out_left(nullptr),
      m_out_right(nullptr),
      m_lines{},
      m_write(kMaxDelay),
      m_delay{},
      m_read{},
      m_last_ms(0.f),
      m_delays_set(false),
      m_damp_state{},
      m_tap{},
      m_sample_rate(0.f) {}

Reverb::~Reverb() { ClearDelayLines(); }

bool Reverb::FillIdentity(SEModuleIdentity* identity) {
    identity->display_name = "hallow5";
    identity->module_id = "vosk hallow5";
    identity->about_text =
        "hallow5 by the Quorin classic team\n05/04/08\n\n"
        "5 channel algorithmic reverb. note 'form' pin is only read when time is modulated.\n\n";
    return true;
}

bool Reverb::DescribePin(int index, SEPinProperties* props) {
    static const SEPinRow rows[] = {
        {"in l", DR_INPUT, DT_FSAMPLE, "0", nullptr},      {"in r", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"ms", DR_INPUT, DT_FSAMPLE, "10", "100,0,100,0"}, {"gain", DR_INPUT, DT_FSAMPLE, "9.5", "10,9,10,9"},
        {"damp", DR_INPUT, DT_FSAMPLE, "10", nullptr},     {"form", DR_INPUT, DT_CHOICE, "0", "1,2,3,4,5,6"},
        {"out", DR_OUT, DT_FSAMPLE, nullptr, nullptr},     {"out", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
    };
    if (index < 0 || index > 7) return false;
    void* const storage[] = {&m_in_left, &m_in_right, &m_ms,       &m_gain,
                             &m_damp,    &m_form,     &m_out_left, &m_out_right};
    rows[index].describe(props, storage[index]);
    return true;
}

void Reverb::ClearDelayLines() { std::memset(m_lines, 0, sizeof(m_lines)); }

void Reverb::Startup() {
    SEModule_base::Startup();
    ChooseProcess(SE_PROCESS(Reverb, Process));
    ClearDelayLines();
    m_sample_rate = CurrentSampleRate();
    for (int k = 0; k < kLinesPerChannel; ++k) m_delay[k] = m_read[k] = 0;
    m_write = kMaxDelay;
    m_last_ms = 0.f;
    m_delays_set = false;
    for (int k = 0; k < 2 * kLinesPerChannel; ++k) m_damp_state[k] = m_tap[k] = 0.f;
    const int clock = SampleClock();
    PinAt(6)->SendStatus(clock, STATUS_STREAMING);
    PinAt(7)->SendStatus(clock, STATUS_STREAMING);
}

void Reverb::InputStatusChanged(SEPin*) {}

void Reverb::UpdateDelays(float ms) {
    m_last_ms = ms;
    m_delays_set = true;
    std::int32_t l = seSaturatingInt(static_cast<double>(ms) * m_sample_rate * 0.01);
    if (l < 10) l = 10;
    const int form = static_cast<std::int16_t>(m_form);
    const float* ratio = kRatios[form >= 0 && form <= 4 ? form : 5];
    std::int32_t d[kLinesPerChannel];
    d[4] = l;
    d[3] = seSaturatingInt(static_cast<double>(l) * ratio[0]);  // h
    d[2] = seSaturatingInt(static_cast<double>(l) * ratio[1]);  // g
    d[1] = seSaturatingInt(static_cast<double>(l) * ratio[2]);  // f
    d[0] = seSaturatingInt(static_cast<double>(l) * ratio[3]);  // e
    for (int k = 0; k < kLinesPerChannel; ++k) {
        if (d[k] < 1) d[k] = 1;
        if (d[k] > kMaxDelay) d[k] = kMaxDelay;
        m_delay[k] = d[k];
    }
}

void Reverb::Process(int start, int count) {
    if (!m_in_left || !m_in_right || !m_ms || !m_gain || !m_damp || !m_out_left || !m_out_right) return;
    for (int i = start; i < start + count; ++i) {
        const float ms = m_ms[i];
        if (!m_delays_set || ms != m_last_ms) UpdateDelays(ms);
        for (int k = 0; k < kLinesPerChannel; ++k) {
            int r = m_write - m_delay[k];
            if (r < 0) r += kLineLength;
            m_read[k] = r;
        }
        const float keep = 1.f - StableDamp(m_damp[i]);
        const float gain = m_gain[i];
        float sum[2] = {0.f, 0.f};
        float y[2 * kLinesPerChannel];
        for (int line = 0; line < 2 * kLinesPerChannel; ++line) {
            const float t = m_lines[line][m_read[line % kLinesPerChannel]];
            m_tap[line] = t;
            const float s = m_damp_state[line];
            const float filtered = t - keep * (t - s);
            // The filter state keeps the unguarded output; values that can
            // no longer reach the guarded output are dropped from it too, so
            // a decaying state never runs through denormal numbers.
            m_damp_state[line] = std::fabs(filtered) < 1.0e-30f ? 0.f : Finite(filtered);
            y[line] = AddAndSubtractOffset(filtered);
        }
        for (int k = 0; k < kLinesPerChannel; ++k) sum[0] += y[k];
        for (int k = kLinesPerChannel; k < 2 * kLinesPerChannel; ++k) sum[1] += y[k];
        m_out_left[i] = 0.2f * sum[0];
        m_out_right[i] = 0.2f * sum[1];
        const float in_l = m_in_left[i];
        const float in_r = m_in_right[i];
        for (int k = 0; k < kLinesPerChannel; ++k) m_lines[k][m_write] = Finite(y[k] * gain + in_l);
        for (int k = kLinesPerChannel; k < 2 * kLinesPerChannel; ++k)
            m_lines[k][m_write] = Finite(y[k] * gain + in_r);
        m_write = m_write + 1 == kLineLength ? 0 : m_write + 1;
    }
}

SE_DECLARE_MODULE(Reverb)

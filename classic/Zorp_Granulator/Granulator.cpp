/*
 * Records the input into a power-of-two ring buffer and plays one grain at a time back out of it,
 * shaped by an envelope from shared tables. A grain clock adds a step to an accumulator each
 * sample. When the accumulator passes the threshold (the sample rate), a grain starts and draws
 * random variation for interval, length and pitch. That grain reads backwards from the write
 * point, so its delay is reported as latency. Startup must run first: it builds the shared
 * envelope tables, the ring and the pitch table. InputStatusChanged then picks the fixed-pitch
 * loop, the variable-pitch loop or the silence loop.
 */
#include "classic/Zorp_Granulator/Granulator.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "classic_sdk/se_abi.h"
#include "classic_sdk/se_math.h"
#include "classic_sdk/se_pin_row.h"

namespace {

const char kAboutText[] =
    "Zorp_Granulator v1.1\n"
    "Quorin classic modules\n"
    "Contact: the Quorin classic team\n"
    "\n"
    "Summary: Single-stream quasi-synchronous granulator.\n"
    "Input: the audio that is recorded and granulated.\n"
    "Pitch: pitch of the grains, 1 V/octave; 5 V plays at the original pitch.\n"
    "Grain Size (ms): length of each grain, 0 to 200 ms.\n"
    "Grain Rate (ms): interval between grain starts, 0 to 200 ms.\n"
    "Pitch Var, Grain Size Var, Grain Rate Var: random variation per grain of the pitch, the "
    "length and the interval.\n"
    "Phase Shift: moves the grain train in time, from 0 (0 degrees) to 10 (180 degrees).\n"
    "Off/On: turns the granulator off (silent output) or on.\n"
    "Envelope Type: amplitude envelope of each grain: None, Sine, Gaussian, quasi-Gaussian, "
    "Rectified Sine, Triangle or Trapezoid.\n"
    "Gliss Allowance: works in Variable pitch mode only; its settings correspond roughly to "
    "octaves of pitch rise within a grain.\n"
    "Latency (ms): how far back in time the current grain starts reading.\n"
    "Output: the grain stream.\n"
    "Max Buffer (ms): length of the recording buffer; it must hold the latency that the "
    "Latency (ms) output shows.\n"
    "Grain Pitch: Fixed (each grain keeps the pitch it started with) or Variable (running grains "
    "follow pitch changes).\n";

// Tables use slots 1 to 6, matching envelope choices 1 to 6. Slot 0 ("None") stays null, so
// NextSample uses a gain of 1 for it.
constexpr int kEnvelopeTypes = 6;
constexpr int kEnvelopeLength = 1040;  // 1025 are read; the rest continue the formula

// Shared by every instance of the library: built by the first start-up,
// freed when the last instance counted in goes away.
float* g_envelopes[kEnvelopeTypes + 1] = {};
// Counts the instances that own a GrainState. The first one counted builds the tables, and the
// destructor of the last one frees them.
int g_envelope_users = 0;

// Private 15-bit generator (0..32767), the same on every platform, shared by
// all instances of the library like the C library's generator would be.
std::uint32_t g_random_state = 1;

// Linear congruential step modulo 2^32 through unsigned wraparound, returning bits 16 to 30. From
// state 1 the new state is 1103527590 and the result is 16838.
int NextRandom() {
    g_random_state = g_random_state * 1103515245u + 12345u;
    return static_cast<int>((g_random_state >> 16) & 0x7FFFu);
}

// 2u - 1 for a fresh draw u in 0..1.
float Bipolar() { return 2.f * (static_cast<float>(NextRandom()) / 32767.f) - 1.f; }

// Index i runs over 0..1024, so z runs from -1 to 1. The curve is 1 at i = 512 and exp(-4.5),
// about 0.011, at both ends.
float Gaussian(float i) {
    const float z = (i - 512.f) / 512.f;
    return static_cast<float>(std::exp(-4.5 * static_cast<double>(z) * z));
}

// On a failed allocation this returns false with earlier tables still allocated; the caller then
// frees all of them. Table 1 is a raised cosine (0 at both ends, 1 at the middle), 2 a Gaussian, 3
// a Gaussian with a flat top, 4 a half sine, 5 a triangle peaking at i = 512 and 6 a trapezoid.
bool BuildEnvelopeTables() {
    for (int t = 1; t <= kEnvelopeTypes; ++t) {
        g_envelopes[t] = new (std::nothrow) float[kEnvelopeLength];
        if (g_envelopes[t] == nullptr) return false;
    }
    // Index 1024 maps to x = 1, the envelope's end. In table 3 the scaled rise reaches 307 ×
    // 1.6667 ≈ 512 (the peak), and the fall reaches 512 + 307.2 × 1.6667 = 1024.
    const float step = 1.f / 1024.f;
    for (int i = 0; i < kEnvelopeLength; ++i) {
        const float x = static_cast<float>(i) * step;
        const float fi = static_cast<float>(i);
        g_envelopes[1][i] = static_cast<float>((std::sin(6.2831860 * x + 4.7123895) + 1.0) * 0.5);
        g_envelopes[2][i] = Gaussian(fi);
        if (i <= 307)
            g_envelopes[3][i] = Gaussian(fi * 1.6666666f);
        else if (i <= 716)
            g_envelopes[3][i] = 1.f;
        else
            g_envelopes[3][i] = Gaussian(512.f + (fi - 716.8f) * 1.6666666f);
        g_envelopes[4][i] = static_cast<float>(std::sin(3.141593 * x));
        g_envelopes[5][i] = i < 512 ? 2.f * x : 2.f - 2.f * x;
        if (i <= 307)
            g_envelopes[6][i] = x * 3.3333333f;
        else if (i <= 716)
            g_envelopes[6][i] = 1.f;
        else
            g_envelopes[6][i] = (1.f - x) * 3.3333333f;
    }
    return true;
}

// Deletes all seven slots, including the never-allocated slot 0, and nulls them. After a failed
// build, every grain therefore plays with gain 1.
void FreeEnvelopeTables() {
    for (float*& table : g_envelopes) {
        delete[] table;
        table = nullptr;
    }
}

}  // namespace

// Tests seed the shared generator to make grain variation reproducible.
// Not part of the Windows library's exports.
#if !defined(_WIN32)
extern "C" __attribute__((visibility("default"))) void ZorpGranulatorSeedRandom(unsigned seed) {
    // Startup overwrites this state with the time, so a seed only makes runs reproducible when set
    // after Startup.
    g_random_state = seed;
}
#endif

// p is the envelope position in table steps, 0 to 1024 over a grain. For example, p = 512.25 gives
// j = 512 and f = 0.25, so the envelope is t[512] + 0.25 × (t[513] − t[512]). Because j is at most
// 1023, j + 1 stays inside the table.
float GrainState::NextSample(double p, double step) {
    if (!(p > 0.0))
        p = 0.0;  // NaN too
    else if (p >= 1073741824.0)
        p = std::isfinite(p) ? std::fmod(p, 1024.0) : 0.0;  // repeats every 1024
    const int k = static_cast<int>(p);
    const int j = k & 1023;
    const float f = static_cast<float>(p - k);
    float envelope = 1.f;
    if (envelope_type >= 1 && envelope_type <= kEnvelopeTypes && g_envelopes[envelope_type]) {
        const float* table = g_envelopes[envelope_type];
        envelope = table[j] + (table[j + 1] - table[j]) * f;
    }
    double q = read_position;
    // Keep the read position where truncation to an index stays exact.
    if (!(std::fabs(q) < 1073741824.0)) q = std::isfinite(q) ? std::fmod(q, 1073741824.0) : 0.0;
    // The sample is read at the old position q. The position then advances by the grain's pitch
    // variation plus step.
    read_position = q + pitch_variation + step;
    const std::int32_t m = static_cast<std::int32_t>(q);
    // Masking wraps the index into the ring; with mask 4095, i0 = 4095 gives i1 = 0.
    const std::uint32_t i0 = static_cast<std::uint32_t>(m) & mask;
    const std::uint32_t i1 = (i0 + 1) & mask;
    const float sample = buffer[i0] + (buffer[i1] - buffer[i0]) * static_cast<float>(q - m);
    return sample * envelope;
}

// The ring stays unallocated until Startup sizes it from the sample rate and the "Max Buffer (ms)"
// setting.
Granulator::Granulator(SEHostCallback callback, int host_tag)
    : SEModule_base(callback, host_tag),
      m_input(nullptr),
      m_pitch(nullptr),
      m_grain_size(nullptr),
      m_grain_rate(nullptr),
      m_pitch_var(nullptr),
      m_size_var(nullptr),
      m_rate_var(nullptr),
      m_phase_shift(nullptr),
      m_on(0),
      m_envelope(0),
      m_gliss(0),
      m_latency_out(nullptr),
      m_output(nullptr),
      m_max_buffer_ms(0.f),
      m_grain_pitch(0),
      m_ring(nullptr),
      m_ring_length(4096),
      m_mask(4095),
      m_write_index(0),
      m_pitch_table(nullptr),
      m_last_pitch(5.f),
      m_ratio(1.0),
      m_last_grain_rate(0.f),
      m_accumulator(0.0),
      m_threshold(0.0),
      m_step(1.f),
      m_rate_factor(1.f),
      m_shift(0.f),
      m_envelope_step(0.0),
      m_grain_length(0.f),
      m_pitch_variation(0.f),
      m_latency_samples(0),
      m_latency_value(0.f),
      m_fs(0.f),
      m_half_fs(0.f),
      m_fs_per_100(0.f),
      m_inverse_fs(0.f),
      m_sleep_countdown(0),
      m_grain(nullptr),
      m_counted_in(false) {}

// Only an instance that created its grain was counted in, so only such an instance can release the
// shared tables.
Granulator::~Granulator() {
    delete[] m_ring;
    delete[] m_pitch_table;
    if (m_grain != nullptr) {
        if (m_counted_in && --g_envelope_users == 0) FreeEnvelopeTables();
        delete m_grain;
    }
}

bool Granulator::FillIdentity(SEModuleIdentity* identity) {
    identity->display_name = "Zorp_Granulator";
    identity->module_id = "ZorpGranulator 1.1+";
    identity->about_text = kAboutText;
    return true;
}

// The rows and the storage array are both indexed in Pin order and must stay in step with it.
// Audio pins get the address of a buffer pointer, choices and settings the address of their value.
bool Granulator::DescribePin(int index, SEPinProperties* props) {
    static const SEPinRow rows[PIN_TOTAL] = {
        {"Input", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"Pitch", DR_INPUT, DT_FSAMPLE, "5", nullptr},
        {"Grain Size (ms)", DR_INPUT, DT_FSAMPLE, "20", "200,0,200,0"},
        {"Grain Rate (ms)", DR_INPUT, DT_FSAMPLE, "20", "200,0,200,0"},
        {"Pitch Var", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"Grain Size Var", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"Grain Rate Var", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"Phase Shift", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"Off/On", DR_INPUT, DT_CHOICE, "1", "off,on"},
        {"Envelope Type", DR_INPUT, DT_CHOICE, "1",
         "None, Sine, Gaussian, quasi-Gaussian, Rectified Sine, Triangle, Trapezoid"},
        {"Gliss Allowance", DR_INPUT, DT_CHOICE, "1", "0=1,1=2,2=4,3=8,4=16,5=32,6=64,7=128"},
        {"Latency (ms)", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
        {"Output", DR_OUT, DT_FSAMPLE, nullptr, nullptr},
        {"Max Buffer (ms)", DR_SETTING, DT_REAL32, "500", nullptr},
        {"Grain Pitch", DR_SETTING, DT_CHOICE, "0", "Fixed,Variable"},
    };
    if (index < 0 || index >= PIN_TOTAL) return false;
    void* const storage[PIN_TOTAL] = {&m_input,     &m_pitch,         &m_grain_size, &m_grain_rate,
                                      &m_pitch_var, &m_size_var,      &m_rate_var,   &m_phase_shift,
                                      &m_on,        &m_envelope,      &m_gliss,      &m_latency_out,
                                      &m_output,    &m_max_buffer_ms, &m_grain_pitch};
    rows[index].describe(props, storage[index]);
    return true;
}

// Sizes the ring to the smallest power of two above "Max Buffer (ms)" worth
// of samples (at most ten seconds) and clears it. The write index is
// re-masked and the running grain ends, so nothing touches the old ring.
void Granulator::ResizeBuffer() {
    // At 44100 Hz and 500 ms, wanted is 22050 samples, which gives a ring of 32768 with mask
    // 32767. If allocation fails, length and mask become 0 with a null ring, and Run outputs
    // silence.
    const double fs = m_fs;
    const double wanted = fs * static_cast<double>(m_max_buffer_ms) * 0.001;
    std::int32_t n;
    if (!(wanted >= 1.0))
        n = 1;  // NaN too
    else if (wanted > 10.0 * fs)
        n = seSaturatingInt(10.0 * fs);
    else
        n = seSaturatingInt(wanted);
    // Absurd sample rates aside, ten seconds fit well below this cap.
    constexpr std::int32_t kMaxSamples = (1 << 24) - 1;
    if (n < 1) n = 1;
    if (n > kMaxSamples) n = kMaxSamples;
    // Starting at 2 makes the smallest ring 2; n = 1 gives 2, and n = 2 gives 4.
    std::uint32_t length = 2;
    while (length <= static_cast<std::uint32_t>(n)) length <<= 1;

    // A ring of unchanged length is kept but still cleared below.
    if (m_ring != nullptr && length != m_ring_length) {
        delete[] m_ring;
        m_ring = nullptr;
    }
    if (m_ring == nullptr) {
        m_ring = new (std::nothrow) float[length];
        if (m_ring == nullptr) length = 0;
    }
    m_ring_length = length;
    m_mask = length != 0 ? length - 1 : 0;
    if (m_ring != nullptr) std::memset(m_ring, 0, sizeof(float) * length);
    m_write_index &= m_mask;
    if (m_grain != nullptr) {
        m_grain->buffer = m_ring;
        m_grain->mask = m_mask;
        m_grain->remaining = 0;
    }
}

// The sample rate is stored before ResizeBuffer, which sizes the ring from m_fs. Threshold and
// accumulator both start at fs, so with a zero shift the first processed sample starts a grain.
void Granulator::Startup() {
    SEModule_base::Startup();
    ChooseProcess(SE_PROCESS(Granulator, ProcessFixedPitch));

    const float fs = CurrentSampleRate();
    m_fs = fs;
    m_half_fs = fs / 2.f;
    m_fs_per_100 = static_cast<float>(fs * 0.01);
    m_inverse_fs = 1.f / fs;
    m_threshold = fs;
    m_accumulator = fs;

    if (m_grain == nullptr) {
        m_grain = new (std::nothrow) GrainState();
        if (m_grain != nullptr && !m_counted_in) {
            // m_counted_in keeps a repeated Startup from counting the same instance twice. A
            // failed build frees everything so no table is half made.
            if (g_envelope_users++ == 0 && !BuildEnvelopeTables()) FreeEnvelopeTables();
            m_counted_in = true;
        }
    }
    ResizeBuffer();
    if (m_grain != nullptr) {
        *m_grain = GrainState();
        m_grain->buffer = m_ring;
        m_grain->mask = m_mask;
    }

    // Reseeds the generator shared by every instance.
    g_random_state = static_cast<std::uint32_t>(std::time(nullptr));

    if (m_pitch_table == nullptr) m_pitch_table = new (std::nothrow) double[kPitchTableSize];
    if (m_pitch_table != nullptr) {
        // Entry i is 2^(i/64 − 5): i = 0 gives 1/32, i = 320 gives 1 and i = 640 gives 32.
        // UpdateRatio reads up to index 641.
        for (int i = 0; i < kPitchTableSize; ++i) m_pitch_table[i] = std::pow(2.0, i * 0.015625 - 5.0);
    }
}

void Granulator::InputStatusChanged(SEPin* pin) {
    // Resizing needs m_fs, so a setting change before Startup only takes effect in Startup.
    if (pin != nullptr && pin->Position() == PIN_MAX_BUFFER && m_fs > 0.f) ResizeBuffer();
    // The outputs carry the highest status of any input from PIN_INPUT to PIN_GLISS.
    int status = STATUS_QUIET;
    for (int i = PIN_INPUT; i <= PIN_GLISS; ++i) {
        const int s = PinAt(i)->Status();
        if (s > status) status = s;
    }
    const int clock = SampleClock();
    PinAt(PIN_LATENCY)->SendStatus(clock, status);
    PinAt(PIN_OUTPUT)->SendStatus(clock, status);
    if (status >= STATUS_STREAMING && Choice(m_on) != 0) {
        ChooseProcess(Choice(m_grain_pitch) != 0 ? SE_PROCESS(Granulator, ProcessVariablePitch)
                                                 : SE_PROCESS(Granulator, ProcessFixedPitch));
    } else {
        // Two blocks of silence; a block size no host announces saturates.
        m_sleep_countdown = seSaturatingInt(2.0 * CurrentBlockSize());
        ChooseProcess(SE_PROCESS(Granulator, ProcessSilenceUntilSleep));
    }
}

// Pitch ratio from the 1 V/octave table: 0.5 gives 1, 0 gives 1/32 and 1.0
// gives 32; beyond the table's ends the ratio holds the end value, and a NaN
// pitch takes the low end.
void Granulator::UpdateRatio(float pitch) {
    // A NaN pitch never equals the cached value, so it is recomputed every time.
    if (pitch == m_last_pitch) return;
    m_last_pitch = pitch;
    const double* t = m_pitch_table;
    const double y = 640.0 * pitch;
    if (!(y >= 0.0))
        m_ratio = t[0];
    else if (y >= 641.0)
        m_ratio = t[640];
    else {
        // A pitch of 0.6 gives y = 384 and a ratio of exactly 2, one octave above the 0.5 centre.
        const int k = static_cast<int>(y);
        const double f = y - k;
        m_ratio = t[k] + (t[k + 1] - t[k]) * f;
    }
}

// Grain clock step for a grain interval: X = W / rate, at most fs (a rate of
// 0 starts a grain every sample). A negative or NaN result stops the clock.
float Granulator::GrainStep(float rate) const {
    // With factor 100 and a rate of 2, X = 50. The accumulator then passes the threshold fs every
    // fs/50 samples, which is 20 ms at any sample rate.
    const float x = m_rate_factor / rate;
    if (!(x >= 0.f)) return 0.f;
    return x > m_fs ? m_fs : x;
}

template <bool Variable>
void Granulator::Run(int start, int count) {
    if (!m_output || !m_latency_out || !m_input || !m_pitch || !m_grain_size || !m_grain_rate ||
        !m_pitch_var || !m_size_var || !m_rate_var || !m_phase_shift)
        return;
    float* const out = m_output + start;
    for (int i = 0; i < count; ++i) out[i] = 0.f;
    // The output is cleared first, so an off switch or a failed allocation leaves silence rather
    // than stale data.
    if (Choice(m_on) == 0 || m_ring == nullptr || m_grain == nullptr || m_pitch_table == nullptr) return;

    GrainState& grain = *m_grain;
    const double gliss = Variable ? static_cast<double>(Choice(m_gliss)) : 1.0;
    // Phase shifts beyond this many half sample rates would park the grain
    // clock for minutes; they are held at it.
    constexpr float kShiftLimit = 8.f;
    for (int i = 0; i < count; ++i) {
        const int n = start + i;
        // The input is written before any grain starts, so the read position is measured from the
        // newly advanced write index.
        m_ring[m_write_index] = seFlushTiny(m_input[n]);  // no denormal grains
        m_write_index = (m_write_index + 1) & m_mask;

        UpdateRatio(m_pitch[n]);

        // The shift drawn at one grain start delays the next start: m_shift = fs/2 makes the
        // accumulator reach 1.5 fs first.
        if (m_shift + m_threshold <= m_accumulator) {
            m_accumulator -= m_threshold;
            float shift = m_phase_shift[n];
            if (!(shift == shift)) shift = 0.f;
            if (shift > kShiftLimit) shift = kShiftLimit;
            if (shift < -kShiftLimit) shift = -kShiftLimit;
            m_shift = shift * m_half_fs;

            // A variation of 1 spreads the factor over 50 to 150, scaling the interval between
            // grains by 2 to 2/3.
            m_rate_factor = 100.f + 50.f * m_rate_var[n] * Bipolar();
            m_step = GrainStep(m_grain_rate[n]);
            m_grain_length = (1.f + m_size_var[n] * Bipolar()) * m_grain_size[n] * m_fs_per_100;
            // This makes the position reach 1024 as the grain ends. For example, 882 samples at
            // step 50 gives 1024/44100 per accumulator unit, and after 882 steps the accumulator
            // has gained 44100.
            m_envelope_step = 1024.0 / (static_cast<double>(m_grain_length) * m_step);
            m_pitch_variation = m_pitch_var[n] * Bipolar();

            grain.envelope_type = Choice(m_envelope);
            grain.ratio = m_ratio;
            grain.pitch_variation = m_pitch_variation;
            grain.remaining = seSaturatingInt(m_grain_length);
            // Starting length × ratio × gliss samples back keeps a constant-ratio grain behind the
            // writer. For example, 882 samples at ratio 2 start 1764 back, and the reported value
            // is 1764/44100 × 100 = 4.
            const std::int32_t back = seSaturatingInt(m_grain_length * m_ratio * gliss);
            grain.read_position =
                static_cast<double>((m_write_index - static_cast<std::uint32_t>(back)) & m_mask);
            m_latency_samples = back;
            m_latency_value = static_cast<float>(back) * m_inverse_fs * 100.f;
        }

        // A grain plays while it has samples left; the count rests at 0
        // between grains (a negative length plays nothing).
        if (grain.remaining >= 1) {
            --grain.remaining;
            const double position = (m_accumulator - m_shift) * m_envelope_step;
            out[i] = Variable ? grain.NextSampleVariable(position, m_ratio) : grain.NextSampleFixed(position);
        } else {
            // Resets a negative count to 0.
            grain.remaining = 0;
        }
        m_latency_out[n] = m_latency_value;

        // A rate change takes effect mid-grain. The grain keeps its drawn rate factor and envelope
        // step, so its envelope then runs faster or slower.
        const float rate = m_grain_rate[n];
        if (rate != m_last_grain_rate) {
            m_step = GrainStep(rate);
            m_last_grain_rate = rate;
        }
        m_accumulator += m_step;
    }
}

void Granulator::ProcessFixedPitch(int start, int count) { Run<false>(start, count); }
void Granulator::ProcessVariablePitch(int start, int count) { Run<true>(start, count); }

// Only the audio output is zeroed here; the latency output is not written. Once the countdown
// ends, the host is asked on every later block that the module may sleep.
void Granulator::ProcessSilenceUntilSleep(int start, int count) {
    if (m_output != nullptr)
        for (int i = 0; i < count; ++i) m_output[start + i] = 0.f;
    m_sleep_countdown -= count;
    if (m_sleep_countdown <= 0) InvokeHost(HOST_MAY_SLEEP, 0, 0, nullptr, 0.f);
}

SE_DECLARE_MODULE(Granulator)

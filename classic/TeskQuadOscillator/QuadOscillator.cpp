/*
 * Runs one phase accumulator and derives four outputs from it (ramp, saw, pulse and triangle) in
 * one of five shapes. DescribePin binds each pin to a field, and SelectedLoop maps the Shape
 * choice and the two modulation choices to one of ten instantiations of Run. Startup and
 * InputStatusChanged install that loop or ProcessUntilSleep. Per sample, Run updates the increment
 * from the pitch, refreshes the levels, applies sync and phase modulation, computes the shape's
 * wave and steps the phase, which persists across calls. Perfect 2 also keeps the previous ramp
 * value and pulse sign, which ProcessUntilSleep clears.
 */
#include "classic/TeskQuadOscillator/QuadOscillator.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "classic_sdk/se_math.h"
#include "classic_sdk/se_pin_row.h"

namespace {

const char kDisplayName[] = "Tesk Quad Oscillator";
const char kModuleId[] = "Tesk Quad Oscillator by the Quorin classic team";
const char kAboutText[] =
    "Tesk Quad Oscillator v2.6\n"
    "Quorin classic modules\n"
    "Four-output oscillator on one phase accumulator\n"
    "\n"
    "Pitch: Volts\n"
    "Width: 0-10V\n"
    "Levels: -10-10V\n"
    "Sync: Audio\n"
    "Phase: 0-10V\n"
    "Phase Mod: 0-10V\n"
    "Levels: -10 - 10V\n"
    "Synth Threshold: 0-10V (0V = Hard Sync, 2-8V = Soft Sync, 10V = No Sync) \n"
    "Sync Advance (Jitter correction when synced as slave): -20-20V (typical: 0, 5, 10, 20)\n"
    "Active: 0v = Off (Connect to ADSR)\n"
    "Shape: Dark, Medium, Bright, Perfect, Perfect 2\n"
    "\n"
    "Freq Scale: 1V/8ve or 1V/KHz\n"
    "FM: Disable (default), Enable (audio rate modulation), Half (half audio rate)\n"
    "Phase Mod: Disable (default), Enable\n"
    "\n"
    "Amplitude modulation of levels are performed at the audio rate/16\n"
    "(except for the Perfect 2 shape, which uses the audio rate)\n"
    "\n"
    "Warning: the Perfect shape is not suitable for the audio path: it can generate sharp peaks "
    "that may cause damage at high level.\n";

// The single-precision value nearest one third, which scales the Bright and Medium pulse edges.
constexpr float kThird = 0.33333334f;

// A NaN fails both comparisons and is returned unchanged rather than clamped.
inline float Limit(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Triangle from the doubled phase d = 2K: rises 0..0.5, falls to -0.5, rises
// back to 0 over one turn.
inline float FoldTriangle(float d) {
    if (d <= 0.5f) return d;
    // For d in 0..2: d = 0.2 gives 0.2, d = 1.5 gives -0.5, and d = 1.8 gives -0.2.
    if (d <= 1.5f) return 1.f - d;
    return d - 2.f;
}

// Brings a modulated phase into range with the result of repeatedly adding 1
// while below 0 and subtracting 1 while above 1, in constant time.
inline float WrapModulatedPhase(float k) {
    // Example: -0.3 becomes 0.7, and -1.3 also becomes 0.7.
    if (k < 0.f) return k - std::floor(k);
    if (k > 1.f) {
        const float r = k - std::floor(k);
        // An exact integer above 1 would stop at 1 under repeated subtraction (2 becomes 1), so it
        // maps to 1, not 0. For example, 2.25 becomes 0.25.
        return r == 0.f ? 1.f : r;
    }
    return k;
}

// Shape constants of the softened loops.
struct SoftShape {
    float low;         // L: cross-fade starts above this pitch
    float high;        // H: all outputs are the soft triangle from here on
    bool high_closed;  // H test is x >= H (else x > H)
    // Phase bounds below and above which SoftWave swaps the ramp position for a steep return
    // through mid values.
    float edge_a, edge_b;
    // Clamp range of that position, which bounds the ramp and saw swing.
    float m_lo, m_hi;
};

// Bright and Medium share the band 0.55 to 0.8 but differ in whether H itself counts as above and
// in edge widths. Dark has the widest edges and a band from 0.6 to 0.85. Every band is 0.25 wide,
// which SoftWave's factor of 4 relies on.
constexpr SoftShape kBright{0.55f, 0.8f, true, 0.02f, 0.98f, 0.02f, 0.98f};
constexpr SoftShape kMedium{0.55f, 0.8f, false, 0.03f, 0.97f, 0.04f, 0.96f};
constexpr SoftShape kDark{0.6f, 0.85f, true, 0.05f, 0.95f, 0.06f, 0.94f};

}  // namespace

// Rate constants assume 44.1 kHz until Startup recomputes them from the host's rate.
QuadOscillator::QuadOscillator(SEHostCallback callback, int host_tag)
    : SEModule_base(callback, host_tag),
      m_in{},
      m_fm_mode(0),
      m_pm_mode(0),
      m_shape(0),
      m_out{},
      m_freq_scale(0),
      m_phase(0.f),
      m_increment(0.1f),
      m_last_pitch(20.f),
      m_sync_armed(true),
      m_inverse_rate(1.f / 44100.f),
      m_quarter_rate(44100.f / 4.f),
      m_sleep_countdown(0),
      m_last_pulse_sign(0.f),
      m_last_ramp(0.f) {}

QuadOscillator::~QuadOscillator() = default;

bool QuadOscillator::FillIdentity(SEModuleIdentity* identity) {
    identity->display_name = kDisplayName;
    identity->module_id = kModuleId;
    identity->about_text = kAboutText;
    return true;
}

bool QuadOscillator::DescribePin(int index, SEPinProperties* props) {
    static const SEPinRow rows[PIN_TOTAL] = {
        {"Pitch", DR_INPUT, DT_FSAMPLE, "1", nullptr},
        {"Width", DR_INPUT, DT_FSAMPLE, "5", nullptr},
        {"Sync", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"Phase", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"Phase Mod", DR_INPUT, DT_FSAMPLE, "5", nullptr},
        {"Ramp Level", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"Saw Level", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"Pulse Level", DR_INPUT, DT_FSAMPLE, "5", nullptr},
        {"Triangle Level", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"Sync Threshold", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"Sync Advance", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"Active", DR_INPUT, DT_FSAMPLE, "0", nullptr},
        {"Audio Rate Frequency Modulation", DR_INPUT, DT_CHOICE, "0", "Disable=0,Enable=1,Half=2"},
        {"Phase Modulation", DR_INPUT, DT_CHOICE, "0", "Disable,Enable"},
        {"Shape", DR_INPUT, DT_CHOICE, "1", "Perfect=0, Perfect 2 = 1, Bright=2, Medium=3, Dark=4"},
        {"Ramp Out", DR_OUT, DT_FSAMPLE, "0", nullptr},
        {"Saw Out", DR_OUT, DT_FSAMPLE, "0", nullptr},
        {"Pulse Out", DR_OUT, DT_FSAMPLE, "0", nullptr},
        {"Triangle Out", DR_OUT, DT_FSAMPLE, "0", nullptr},
        {"Freq Scale", DR_SETTING, DT_CHOICE, "0", "1 Volt/Octave,1 Volt/kHz"},
    };
    if (index < 0 || index >= PIN_TOTAL) return false;
    void* storage = nullptr;
    // Pins up to Active are audio inputs in m_in, and the three choices have their own fields. The
    // outputs land in m_out from PIN_RAMP_OUT onward, and the last index is the Freq Scale
    // setting.
    if (index <= PIN_ACTIVE)
        storage = &m_in[index];
    else if (index == PIN_FM_MODE)
        storage = &m_fm_mode;
    else if (index == PIN_PM_MODE)
        storage = &m_pm_mode;
    else if (index == PIN_SHAPE)
        storage = &m_shape;
    else if (index <= PIN_TRIANGLE_OUT)
        storage = &m_out[index - PIN_RAMP_OUT];
    else
        storage = &m_freq_scale;
    rows[index].describe(props, storage);
    return true;
}

SEProcessEntry QuadOscillator::SelectedLoop() const {
    // When neither mode is set, the unmodulated loop runs, which treats both modes as off without
    // reading them. Any shape value outside the first four falls to Dark.
    const bool modulated = ChoiceValue(m_fm_mode) != 0 || ChoiceValue(m_pm_mode) != 0;
    switch (ChoiceValue(m_shape)) {
        case SHAPE_PERFECT:
            return modulated ? SE_PROCESS(QuadOscillator, ProcessPerfectModulated)
                             : SE_PROCESS(QuadOscillator, ProcessPerfect);
        case SHAPE_PERFECT2:
            return modulated ? SE_PROCESS(QuadOscillator, ProcessPerfect2Modulated)
                             : SE_PROCESS(QuadOscillator, ProcessPerfect2);
        case SHAPE_BRIGHT:
            return modulated ? SE_PROCESS(QuadOscillator, ProcessBrightModulated)
                             : SE_PROCESS(QuadOscillator, ProcessBright);
        case SHAPE_MEDIUM:
            return modulated ? SE_PROCESS(QuadOscillator, ProcessMediumModulated)
                             : SE_PROCESS(QuadOscillator, ProcessMedium);
        default:
            return modulated ? SE_PROCESS(QuadOscillator, ProcessDarkModulated)
                             : SE_PROCESS(QuadOscillator, ProcessDark);
    }
}

void QuadOscillator::Startup() {
    ChooseProcess(SelectedLoop());
    const float fs = CurrentSampleRate();
    // Every start begins at phase 0 with sync armed and both Perfect 2 edge memories cleared.
    m_phase = 0.f;
    m_last_pitch = 20.f;
    m_increment = 0.1f;
    m_sync_armed = true;
    m_sleep_countdown = 0;
    m_last_pulse_sign = 0.f;
    m_last_ramp = 0.f;
    m_inverse_rate = 1.f / fs;
    m_quarter_rate = fs / 4.f;
    SEModule_base::Startup();
    const int clock = SampleClock();
    // All four outputs are announced as streaming at start-up whatever Active is.
    // InputStatusChanged later sends the Active-based status.
    for (int pin : {PIN_RAMP_OUT, PIN_TRIANGLE_OUT, PIN_SAW_OUT, PIN_PULSE_OUT}) {
        if (SEPin* p = PinAt(pin)) p->SendStatus(clock, STATUS_STREAMING);
    }
}

void QuadOscillator::InputStatusChanged(SEPin*) {
    // The outputs stream while "Active" is nonzero now or while it streams:
    // a gate that is 0 at this instant but moving must not silence a note.
    SEPin* active = PinAt(PIN_ACTIVE);
    const bool streaming = active && (active->Status() == STATUS_STREAMING || active->CurrentSample() != 0.f);
    const int status = streaming ? STATUS_STREAMING : STATUS_ONE_CHANGE;
    const int clock = SampleClock();
    for (int pin : {PIN_PULSE_OUT, PIN_SAW_OUT, PIN_RAMP_OUT, PIN_TRIANGLE_OUT}) {
        if (SEPin* p = PinAt(pin)) p->SendStatus(clock, status);
    }
    if (streaming) {
        ChooseProcess(SelectedLoop());
    } else {
        // The countdown spans one block, so ProcessUntilSleep runs the selected loop for a full
        // block before asking to sleep.
        m_sleep_countdown = CurrentBlockSize();
        ChooseProcess(SE_PROCESS(QuadOscillator, ProcessUntilSleep));
    }
}

// Frequency law: 1 V/octave (0.5 = 440 Hz) or 1 V/kHz, folded down by octaves
// below a quarter of the sample rate. A non-finite result (NaN pitch, or
// -inf in kHz mode) keeps the previous increment so the phase stays finite.
void QuadOscillator::UpdateFrequency(float pitch) {
    // An unchanged pitch returns at once, so per-sample FM pays for the conversion only when the
    // pitch moves.
    if (pitch == m_last_pitch) return;
    m_last_pitch = pitch;
    // In kHz mode a pitch of 0.1 gives 1000 Hz. A negative pitch gives a negative frequency, which
    // skips the folding below.
    double f = ChoiceValue(m_freq_scale) == 0 ? sePitchToHz(pitch) : 10000.0 * pitch;
    const double q = m_quarter_rate;
    // At 44.1 kHz, q is 11025 Hz. 30000 Hz halves twice to 7500 Hz, giving an increment of about
    // 0.17. 200000 Hz is still 12500 Hz after four halvings and is clamped to 11025 Hz.
    for (int halvings = 0; halvings < 4 && f >= q; ++halvings) f *= 0.5;
    if (f >= q) f = q;
    const float increment = static_cast<float>(f * m_inverse_rate);
    if (std::isfinite(increment)) m_increment = increment;
}

// One step of the phase. A negative increment (kHz mode, negative pitch)
// wraps from below; a phase thrown far out of range by sync is brought back
// in one step rather than one turn per sample.
void QuadOscillator::AdvancePhase() {
    // Example: 0.95 + 0.1 gives 0.05. With an increment of -0.05, 0.02 gives 0.97. A phase between
    // -2 and 0 under a positive increment is left to climb.
    float p = m_phase + m_increment;
    if (p >= 1.f)
        p -= 1.f;
    else if (p < 0.f && m_increment < 0.f)
        p += 1.f;
    if (!(std::fabs(p) < 2.f)) p -= std::floor(p);
    m_phase = p;
}

void QuadOscillator::ReadLevels(int at, Levels& lv) const {
    const float pulse = m_in[PIN_PULSE_LEVEL][at];
    // The four levels are clamped to ±2. The half, times-10 and times-20 values come from the
    // unclamped pulse level.
    lv.ramp = Limit(m_in[PIN_RAMP_LEVEL][at], -2.f, 2.f);
    lv.saw = Limit(m_in[PIN_SAW_LEVEL][at], -2.f, 2.f);
    lv.pulse = Limit(pulse, -2.f, 2.f);
    lv.triangle = Limit(m_in[PIN_TRIANGLE_LEVEL][at], -2.f, 2.f);
    lv.half = pulse * 0.5f;
    lv.pulse10 = pulse * 10.f;
    lv.pulse20 = pulse * 20.f;
}

// One sample of the four waves in each shape, at phase k, width w and
// threshold pitch x (the pulse only where pulse_on).

// Perfect: the plain waves.
inline QuadOscillator::Wave QuadOscillator::PerfectWave(float k, float w, bool pulse_on, const Levels& lv) {
    Wave o;
    if (lv.ramp != 0.f) o.ramp = lv.ramp * (0.5f - k);
    if (lv.saw != 0.f) o.saw = -lv.saw * (0.5f - k);
    // Subtracting pulse × (w - 0.5) removes the mean. With w = 0.25 and level 1, the steps of 0.5
    // and -0.5 average -0.25, so the output becomes 0.75 and -0.25.
    if (pulse_on) o.pulse = (k > w ? -lv.half : lv.half) - lv.pulse * (w - 0.5f);
    if (lv.triangle != 0.f) o.tri = lv.triangle * FoldTriangle(2.f * k);
    return o;
}

// Perfect 2: edges softened by one step of the phase (which the edge
// memories track), cross-faded into the clipped triangle between L and H,
// all four the clipped triangle from H on.
inline QuadOscillator::Wave QuadOscillator::Perfect2Wave(float k, float w, float x, bool pulse_on,
                                                         const Levels& lv) {
    // The band from L to H is 0.3 wide, so 3.334 below makes the two cross-fade weights sum to
    // about 1.
    constexpr float L = 0.45f, H = 0.75f;
    Wave o;
    float e = 0.f;
    // The clipped triangle is also needed whenever the pitch reaches the cross-fade band, even
    // with the triangle level at 0.
    if (lv.triangle != 0.f || x >= L) {
        e = Limit(FoldTriangle(2.f * k), -0.45f, 0.45f);
        o.tri = lv.triangle * e;
    }
    if (x >= H) {
        o.pulse = e * lv.pulse;
        o.saw = e * lv.saw;
        o.ramp = e * lv.ramp;
        return o;
    }
    if (lv.ramp != 0.f) {
        const float r0 = 0.5f - k - m_increment * 0.5f;
        // At the wrap, r0 jumps up, and the sample is taken halfway instead. With an increment of
        // 0.1, r0 goes from -0.5 to 0.4, and the output is 0.5 - 0.1 - 0.4 = 0 rather than 0.4.
        o.ramp = r0 > m_last_ramp ? lv.ramp * (0.5f - m_increment - r0) : lv.ramp * r0;
        m_last_ramp = r0;
    }
    if (lv.saw != 0.f) o.saw = -lv.saw * (0.5f - k);
    if (pulse_on) {
        const float s0 = k > w ? -0.5f : 0.5f;
        float v = s0;
        // After a reset the stored sign is 0, so the first sample always takes an edge value. For
        // a falling edge with w = 0.5 and an increment of 0.1, v = -0.1 instead of -0.5.
        if (s0 != m_last_pulse_sign) v = s0 > m_last_pulse_sign ? k - 0.5f : w - m_increment - 0.5f;
        m_last_pulse_sign = s0;
        o.pulse = (v - (w - 0.5f)) * lv.pulse;
    }
    if (x > L && x < H) {
        const float s = x - L, r = H - x;
        // At x = 0.6, s and r are both 0.15, and each weight is about 0.5. The triangle enters the
        // ramp with the opposite sign, matching the ramp's falling slope.
        if (lv.pulse != 0.f) o.pulse = 3.334f * (s * e * lv.pulse + r * o.pulse);
        if (lv.saw != 0.f) o.saw = 3.334f * (s * e * lv.saw + r * o.saw);
        if (lv.ramp != 0.f) o.ramp = 3.334f * (r * o.ramp - s * e * lv.ramp);
    }
    return o;
}

// Bright, Medium and Dark: edges softened by their SoftShape, cross-faded
// into the soft triangle between its low and high pitch.
template <int S>
inline QuadOscillator::Wave QuadOscillator::SoftWave(float k, float w, float x, bool pulse_on, const Levels& lv) {
    // S is a template constant, so the shape table is fixed at compile time.
    const SoftShape& c = S == SHAPE_BRIGHT ? kBright : (S == SHAPE_MEDIUM ? kMedium : kDark);
    Wave o;
    float e = 0.f;
    if (lv.triangle != 0.f || x >= c.low) {
        e = Limit(FoldTriangle(2.f * k), -0.46f, 0.46f);
        o.tri = lv.triangle * e;
    }
    const bool above = c.high_closed ? x >= c.high : x > c.high;
    if (above) {
        o.pulse = e * lv.pulse;
        o.saw = e * lv.saw;
        o.ramp = e * lv.ramp;
        return o;
    }
    // Near the wrap the ramp position returns steeply through mid values instead of jumping. For
    // Bright, k = 0.01 gives 0.4 and k = 0.99 gives 0.6, both then clamped to 0.02..0.98.
    float m = k <= c.edge_a ? 0.5f - 10.f * k : (k >= c.edge_b ? 0.5f + 10.f * (1.f - k) : k);
    m = Limit(m, c.m_lo, c.m_hi);
    if (lv.ramp != 0.f) o.ramp = lv.ramp * (0.5f - m);
    if (lv.saw != 0.f) o.saw = -lv.saw * (0.5f - m);
    if (pulse_on) {
        const float h = lv.half, t10 = lv.pulse10, t20 = lv.pulse20, P = lv.pulse;
        float v;
        if (S == SHAPE_DARK) {
            // Within 0.05 of the edge at w and of the wrap, the pulse follows a slope instead of
            // stepping. For Dark at level 1, k = w + 0.02 gives -0.2.
            const float u = -t10 * (k - w);
            if (k > w)
                v = k > 0.95f ? (k - 1.f) * t10 : (k < w + 0.05f ? u : -h);
            else
                v = k < 0.05f ? k * t10 : (k < w - 0.05f ? h : u);
        } else {
            const float edge = -(h + t20 * (k - w)) * kThird;
            if (k > w) {
                if (k > 0.95f)
                    v = S == SHAPE_BRIGHT ? ((k - 1.f) * t10 - P) * kThird : ((k - 1.f) * t20 - h) * kThird;
                else
                    v = k < w + 0.05f ? edge : -h;
            } else {
                if (k < 0.05f)
                    v = S == SHAPE_BRIGHT ? (k * t10 + P) * kThird : (k * t20 + h) * kThird;
                else
                    v = k < w - 0.05f ? h : edge;
            }
        }
        // This is the same mean removal as in PerfectWave.
        o.pulse = v - P * (w - 0.5f);
    }
    if (x > c.low && x < c.high) {
        const float s = x - c.low, r = c.high - x;
        // Example for Bright at x = 0.7: s = 0.15 and r = 0.1, so the triangle gets a weight of
        // 0.6 and the shaped wave 0.4.
        if (lv.pulse != 0.f) o.pulse = 4.f * (s * e * lv.pulse + r * o.pulse);
        if (lv.saw != 0.f) o.saw = 4.f * (s * e * lv.saw + r * o.saw);
        if (lv.ramp != 0.f) o.ramp = 4.f * (r * o.ramp - s * e * lv.ramp);
    }
    return o;
}

template <int S, bool Modulated>
void QuadOscillator::Run(int start, int count) {
    // Any unbound input or output buffer skips the whole call, leaving the outputs unwritten and
    // the phase unmoved.
    for (float* buffer : m_in)
        if (!buffer) return;
    for (float* buffer : m_out)
        if (!buffer) return;
    float* const ramp_out = m_out[0];
    float* const saw_out = m_out[1];
    float* const pulse_out = m_out[2];
    float* const tri_out = m_out[3];
    const float* const pitch = m_in[PIN_PITCH];
    const float* const width = m_in[PIN_WIDTH];
    const float* const sync = m_in[PIN_SYNC];
    const float* const phase_in = m_in[PIN_PHASE];
    const float* const phase_mod = m_in[PIN_PHASE_MOD];

    const int fm = Modulated ? ChoiceValue(m_fm_mode) : 0;
    // Phase modulation runs only for choice value 1.
    const bool pm = Modulated && ChoiceValue(m_pm_mode) == 1;

    // x is the pitch that the shape thresholds test.
    float x = pitch[start];
    // With FM off, the frequency is set once per call from the first pitch sample. In half mode, x
    // holds the last converted pitch until the first averaged pair.
    if (fm == 0)
        UpdateFrequency(x);
    else if (fm != 1)
        x = m_last_pitch;

    Levels lv;
    ReadLevels(start, lv);
    // Sync threshold, sync advance and Active are read once per call, not per sample.
    const float sync_threshold = m_in[PIN_SYNC_THRESHOLD][start];
    const float sync_advance = m_in[PIN_SYNC_ADVANCE][start];
    // "Active" is read at the current sample clock, which holds for the call.
    SEPin* active_pin = PinAt(PIN_ACTIVE);
    const bool active = active_pin && active_pin->CurrentSample() != 0.f;

    int read = start;  // pitch read position of the half-rate modulation
    for (int i = 0; i < count; ++i) {
        const int n = start + i;
        const int remaining = count - i;
        if (S == SHAPE_PERFECT2) ReadLevels(n, lv);
        // While inactive, the outputs are 0 but the phase keeps stepping, so a later note resumes
        // mid-cycle rather than at 0.
        if (!active) {
            ramp_out[n] = saw_out[n] = pulse_out[n] = tri_out[n] = 0.f;
            AdvancePhase();
            continue;
        }
        if (fm == 1) {
            x = pitch[n];
            UpdateFrequency(x);
        } else if (fm == 2 && (remaining & 1) == 0) {
            x = (pitch[read] + pitch[read + 1]) * 0.5f;
            read += 2;
            UpdateFrequency(x);
        }
        // The levels are refreshed every 16 samples, where 8 remain modulo 16. For a call of 64
        // that is i = 8, 24, 40 and 56.
        if (S != SHAPE_PERFECT2 && i != 0 && remaining % 16 == 8) ReadLevels(n, lv);

        // Sync on a rising crossing of 0; soft sync only above the threshold.
        const float sy = sync[n];
        // Only the first positive sample after a non-positive one triggers. With a threshold of 0
        // any positive phase jumps, and a higher threshold spares phases at or below it. A
        // non-finite jump target is ignored.
        if (m_sync_armed && sy > 0.f) {
            m_sync_armed = false;
            if (m_phase > sync_threshold) {
                const float synced = sync_advance * sy;
                if (std::isfinite(synced)) m_phase = synced;
            }
        }
        if (!(sy > 0.f)) m_sync_armed = true;

        float k = m_phase;
        if (pm) {
            const float ph = phase_in[n];
            if (ph != 0.f) {
                // The modulation offsets only this sample's read phase, while m_phase moves on
                // unmodulated, so it does not accumulate.
                const float moved = m_phase - ph * phase_mod[n];
                if (std::isfinite(moved)) k = WrapModulatedPhase(moved);
            }
        }

        const float w = width[n];
        // A width at or beyond 0 or 1, or a zero level, leaves the pulse at Wave's default.
        const bool pulse_on = lv.pulse != 0.f && w > 0.f && w < 1.f;
        Wave out;
        if constexpr (S == SHAPE_PERFECT)
            out = PerfectWave(k, w, pulse_on, lv);
        else if constexpr (S == SHAPE_PERFECT2)
            out = Perfect2Wave(k, w, x, pulse_on, lv);
        else
            out = SoftWave<S>(k, w, x, pulse_on, lv);
        ramp_out[n] = out.ramp;
        saw_out[n] = out.saw;
        pulse_out[n] = out.pulse;
        tri_out[n] = out.tri;
        // Each sample uses the phase before its step.
        AdvancePhase();
    }
}

void QuadOscillator::ProcessPerfect(int start, int count) { Run<SHAPE_PERFECT, false>(start, count); }
void QuadOscillator::ProcessPerfectModulated(int start, int count) { Run<SHAPE_PERFECT, true>(start, count); }
void QuadOscillator::ProcessPerfect2(int start, int count) { Run<SHAPE_PERFECT2, false>(start, count); }
void QuadOscillator::ProcessPerfect2Modulated(int start, int count) {
    Run<SHAPE_PERFECT2, true>(start, count);
}
void QuadOscillator::ProcessBright(int start, int count) { Run<SHAPE_BRIGHT, false>(start, count); }
void QuadOscillator::ProcessBrightModulated(int start, int count) { Run<SHAPE_BRIGHT, true>(start, count); }
void QuadOscillator::ProcessMedium(int start, int count) { Run<SHAPE_MEDIUM, false>(start, count); }
void QuadOscillator::ProcessMediumModulated(int start, int count) { Run<SHAPE_MEDIUM, true>(start, count); }
void QuadOscillator::ProcessDark(int start, int count) { Run<SHAPE_DARK, false>(start, count); }
void QuadOscillator::ProcessDarkModulated(int start, int count) { Run<SHAPE_DARK, true>(start, count); }

// Runs the loop selected now (shape and modulation may have changed since
// the status change), then counts down one block before asking to sleep.
void QuadOscillator::ProcessUntilSleep(int start, int count) {
    // The selection is repeated here so that changes made while sleeping take effect.
    const bool modulated = ChoiceValue(m_fm_mode) != 0 || ChoiceValue(m_pm_mode) != 0;
    switch (ChoiceValue(m_shape)) {
        case SHAPE_PERFECT:
            modulated ? Run<SHAPE_PERFECT, true>(start, count) : Run<SHAPE_PERFECT, false>(start, count);
            break;
        case SHAPE_PERFECT2:
            modulated ? Run<SHAPE_PERFECT2, true>(start, count) : Run<SHAPE_PERFECT2, false>(start, count);
            break;
        case SHAPE_BRIGHT:
            modulated ? Run<SHAPE_BRIGHT, true>(start, count) : Run<SHAPE_BRIGHT, false>(start, count);
            break;
        case SHAPE_MEDIUM:
            modulated ? Run<SHAPE_MEDIUM, true>(start, count) : Run<SHAPE_MEDIUM, false>(start, count);
            break;
        default:
            modulated ? Run<SHAPE_DARK, true>(start, count) : Run<SHAPE_DARK, false>(start, count);
            break;
    }
    // The edge memories are cleared after each call, so Perfect 2 starts each call as if just
    // reset.
    m_last_pulse_sign = 0.f;
    m_last_ramp = 0.f;
    m_sleep_countdown -= count;
    if (m_sleep_countdown <= 0) InvokeHost(HOST_MAY_SLEEP, 0, 0, nullptr, 0.f);
}
SE_DECLARE_MODULE(QuadOscillator)

// Granulator: a single-stream quasi-synchronous granulator. The input is
// recorded continuously into a ring buffer and played back as a train of
// grains; each grain reads a stretch of the recent past at a pitch ratio,
// shaped by one of six envelopes (or none). Grain length, interval and pitch
// each get a random variation per grain.
//
// Units: audio values are in the host's units, where a value v stands for
// 10·v volts or 10·v milliseconds ("Grain Size (ms)" 2.0 is 20 ms). "Pitch"
// is 1 V/octave with 0.5 meaning no change.
//
// Real-time contract: the ring buffer, the pitch table and the grain record
// are allocated at start-up and when "Max Buffer (ms)" changes; the process
// functions never allocate.
#pragma once

#include <cstdint>

#include "classic_sdk/semodule_base.h"

// The one grain that plays at a time.
struct GrainState {
    const float* buffer = nullptr;
    std::uint32_t mask = 0;
    int envelope_type = 1;
    double read_position = 0.0;
    double ratio = 1.0;
    int remaining = 0;
    float pitch_variation = 0.f;

    float NextSampleFixed(double envelope_position) { return NextSample(envelope_position, ratio); }
    float NextSampleVariable(double envelope_position, double r) { return NextSample(envelope_position, r); }

private:
    float NextSample(double envelope_position, double step);
};

class Granulator : public SEModule_base {
public:
    Granulator(SEHostCallback callback, int host_tag);
    ~Granulator() override;
    Granulator(const Granulator&) = delete;
    Granulator& operator=(const Granulator&) = delete;

    static bool FillIdentity(SEModuleIdentity* identity);

    bool DescribePin(int index, SEPinProperties* props) override;
    void Startup() override;
    void InputStatusChanged(SEPin* pin) override;

    void ProcessFixedPitch(int start, int count);
    void ProcessVariablePitch(int start, int count);
    void ProcessSilenceUntilSleep(int start, int count);

    static constexpr int kPitchTableSize = 642;

private:
    enum Pin {
        PIN_INPUT = 0,
        PIN_PITCH,
        PIN_GRAIN_SIZE,
        PIN_GRAIN_RATE,
        PIN_PITCH_VAR,
        PIN_SIZE_VAR,
        PIN_RATE_VAR,
        PIN_PHASE_SHIFT,
        PIN_ON,
        PIN_ENVELOPE,
        PIN_GLISS,
        PIN_LATENCY,
        PIN_OUTPUT,
        PIN_MAX_BUFFER,
        PIN_GRAIN_PITCH,
        PIN_TOTAL
    };

    template <bool Variable>
    void Run(int start, int count);
    void ResizeBuffer();
    void UpdateRatio(float pitch);
    float GrainStep(float rate) const;
    static int Choice(std::int32_t stored) { return static_cast<std::int16_t>(stored); }

    // Pin storage: audio pins hold the address of the current buffer.
    float* m_input;
    float* m_pitch;
    float* m_grain_size;
    float* m_grain_rate;
    float* m_pitch_var;
    float* m_size_var;
    float* m_rate_var;
    float* m_phase_shift;
    std::int32_t m_on;
    std::int32_t m_envelope;
    std::int32_t m_gliss;
    float* m_latency_out;
    float* m_output;
    float m_max_buffer_ms;
    std::int32_t m_grain_pitch;

    float* m_ring;
    std::uint32_t m_ring_length;  // a power of two
    std::uint32_t m_mask;
    std::uint32_t m_write_index;
    double* m_pitch_table;
    float m_last_pitch;
    double m_ratio;
    float m_last_grain_rate;
    // Grain clock: a grain starts when s + T <= accumulator; the accumulator
    // grows by X per sample, so grains start every T / X samples.
    double m_accumulator;
    double m_threshold;
    float m_step;
    float m_rate_factor;
    float m_shift;
    double m_envelope_step;
    float m_grain_length;
    float m_pitch_variation;
    int m_latency_samples;
    float m_latency_value;
    float m_fs, m_half_fs, m_fs_per_100, m_inverse_fs;
    int m_sleep_countdown;
    GrainState* m_grain;
    bool m_counted_in;  // this instance holds a reference on the envelope tables
};

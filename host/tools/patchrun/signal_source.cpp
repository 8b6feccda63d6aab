#include "host/tools/patchrun/signal_source.h"

#include <cmath>

namespace standin {

namespace {

constexpr double kTwoPi = 6.283185307179586476925;

class Chirp final : public AudioSource {
public:
    // Exponential sweep: the frequency runs from `from` to `to` over the
    // render, the phase accumulated in double so that long sweeps stay clean.
    Chirp(const SignalDefinition& s, double rate, int64_t total)
        : amplitude_(s.amplitude), from_(s.from), ratio_(s.to / s.from), rate_(rate),
          total_(total > 1 ? static_cast<double>(total - 1) : 1.0) {}
    void addNext(float* out, int32_t n) override {
        for (int32_t i = 0; i < n; ++i, ++t_) {
            out[i] += static_cast<float>(amplitude_ * std::sin(phase_));
            const double f = from_ * std::pow(ratio_, static_cast<double>(t_) / total_);
            phase_ = std::fmod(phase_ + kTwoPi * f / rate_, kTwoPi);
        }
    }

private:
    double amplitude_, from_, ratio_, rate_, total_;
    double phase_ = 0.0;
    int64_t t_ = 0;
};

class Sine final : public AudioSource {
public:
    Sine(const SignalDefinition& s, double rate) : amplitude_(s.amplitude), step_(kTwoPi * s.frequency / rate) {}
    void addNext(float* out, int32_t n) override {
        for (int32_t i = 0; i < n; ++i) {
            out[i] += static_cast<float>(amplitude_ * std::sin(phase_));
            phase_ = std::fmod(phase_ + step_, kTwoPi);
        }
    }

private:
    double amplitude_, step_;
    double phase_ = 0.0;
};

class Noise final : public AudioSource {
public:
    explicit Noise(const SignalDefinition& s) : rng_(s.seed), dist_(-s.amplitude, s.amplitude) {}
    void addNext(float* out, int32_t n) override {
        for (int32_t i = 0; i < n; ++i) out[i] += static_cast<float>(dist_(rng_));
    }

private:
    std::mt19937 rng_;
    std::uniform_real_distribution<double> dist_;
};

class Impulse final : public AudioSource {
public:
    explicit Impulse(const SignalDefinition& s) : amplitude_(static_cast<float>(s.amplitude)), period_(s.period) {}
    void addNext(float* out, int32_t n) override {
        for (int32_t i = 0; i < n; ++i, ++t_)
            if (t_ == 0 || (period_ > 0 && t_ % period_ == 0)) out[i] += amplitude_;
    }

private:
    float amplitude_;
    int64_t period_;
    int64_t t_ = 0;
};

}  // namespace

std::unique_ptr<AudioSource> makeSignal(const SignalDefinition& definition, double sampleRate, int64_t totalSamples) {
    if (definition.type == "chirp") return std::make_unique<Chirp>(definition, sampleRate, totalSamples);
    if (definition.type == "sine") return std::make_unique<Sine>(definition, sampleRate);
    if (definition.type == "noise") return std::make_unique<Noise>(definition);
    return std::make_unique<Impulse>(definition);
}

}  // namespace standin

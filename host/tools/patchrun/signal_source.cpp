#include "host/tools/patchrun/signal_source.h"

#include <cmath>
#include <cstdint>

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

// White noise, uniform over [-amplitude, amplitude): xoshiro128+ seeded by
// splitmix64, one 32-bit draw a sample. Its top 24 bits, centred, give
// k / 2^23 for k in [-2^23, 2^23), exact in a float; one float multiply by
// the amplitude then rounds. Integer steps and one rounded IEEE product: the
// same seed gives the same samples on every platform and compiler. The cost
// is a few integer operations a sample, far below any module's.
class Noise final : public AudioSource {
public:
    explicit Noise(const SignalDefinition& s) : amplitude_(static_cast<float>(s.amplitude)) {
        // splitmix64 mixes by a bijection, so two successive outputs are never
        // both zero: the state is never the all-zero one xoshiro cannot leave.
        uint64_t x = s.seed;
        for (int i = 0; i < 2; ++i) {
            const uint64_t z = splitmix64(x);
            state_[2 * i] = static_cast<uint32_t>(z);
            state_[2 * i + 1] = static_cast<uint32_t>(z >> 32);
        }
    }
    void addNext(float* out, int32_t n) override {
        constexpr float kStep = 1.0f / 8388608.0f;  // 2^-23
        uint32_t s0 = state_[0], s1 = state_[1], s2 = state_[2], s3 = state_[3];
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t draw = s0 + s3;
            const uint32_t t = s1 << 9;
            s2 ^= s0;
            s3 ^= s1;
            s1 ^= s2;
            s0 ^= s3;
            s2 ^= t;
            s3 = (s3 << 11) | (s3 >> 21);
            const int32_t k = static_cast<int32_t>(draw >> 8) - (1 << 23);
            out[i] += amplitude_ * (static_cast<float>(k) * kStep);
        }
        state_[0] = s0;
        state_[1] = s1;
        state_[2] = s2;
        state_[3] = s3;
    }

private:
    static uint64_t splitmix64(uint64_t& x) {
        uint64_t z = (x += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    float amplitude_;
    uint32_t state_[4] = {};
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

#pragma once
// The bytes of one fuzz input, read front to back as the decisions of a run:
// past the end every read gives zeros, so any input, even an empty one, is a
// complete run.
#include <cmath>
#include <cstdint>
#include <cstring>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool more() const { return pos_ < size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t(byte()) << (8 * i);
        return w;
    }
    // A float: one of the values hosts and bugs like (NaN, infinities, signed
    // zeros, subnormal, huge, the int limit, common rates) one time in
    // sixteen, a moderate value (-128 to 128 in steps of 1/256) about half the
    // time, and otherwise any bit pattern. Huge values mostly take a module to
    // the same limit, often the costliest one (its largest buffer), so they
    // come less often than their share of bit patterns.
    float real() {
        const uint8_t pick = byte();
        if (pick < kSpecials) return special(pick);
        if (pick < 144) return float(int16_t(byte() | (byte() << 8))) / 256.0f;
        return bits(word());
    }
    static constexpr uint8_t kSpecials = 16;
    static float special(uint8_t i) {
        static const float specials[kSpecials] = {NAN,    INFINITY, -INFINITY, 0.0f,      -0.0f, 1e-40f, 3.4e38f, 2147483647.0f,
                                                  2.2e8f, 1.0f,     44100.0f,  192000.0f, -1.0f, 0.5f,   1e30f,   12345.678f};
        return specials[i % kSpecials];
    }
    // A sample rate: one a host offers seven times in eight, otherwise a
    // special value or any float (NaN, infinities, zero, negative, absurd). An
    // absurd rate makes some modules size their buffers at the largest they
    // allow, which costs milliseconds, so it comes only now and then.
    float sampleRate() {
        static const float rates[] = {8000.0f, 11025.0f, 22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};
        const uint8_t pick = byte();
        if (pick < kSpecials) return special(pick);
        if (pick < 240) return rates[pick % 8];
        return bits(word());
    }
    static float bits(uint32_t w) {
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

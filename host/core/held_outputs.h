#pragma once
// How the stand-in host holds audio outputs while a module does not run
// (asleep, or after it asked to sleep within a block): each output repeats
// the last sample the module produced, instead of older audio.
#include <cstdint>
#include <map>

namespace standin {

class HeldOutputs {
public:
    // Sets what an output holds before the module produced anything.
    void hold(int32_t pin, float value) { last_[pin] = value; }
    // Remembers buffer[end - 1] (nothing when end <= 0).
    void remember(int32_t pin, const float* buffer, int32_t end) {
        if (end > 0) last_[pin] = buffer[end - 1];
    }
    // Writes the held sample over buffer[from, from + count); nothing for an
    // output that holds nothing yet.
    void fill(int32_t pin, float* buffer, int32_t from, int32_t count) const {
        const auto found = last_.find(pin);
        if (found == last_.end()) return;
        for (int32_t i = from; i < from + count; ++i) buffer[i] = found->second;
    }

private:
    std::map<int32_t, float> last_;
};

}  // namespace standin

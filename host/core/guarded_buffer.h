#pragma once
// An audio buffer the host hands to a module, with guard zones: before a
// block of n samples the zone before the buffer and the zone just past the
// block hold a signalling-NaN pattern no DSP code writes by accident; after
// the block every changed guard sample counts as a write outside the host's
// buffer, and the samples past the block get back what they held.
#include <cstdint>
#include <vector>

namespace standin {

class GuardedBuffer {
public:
    static constexpr int32_t kGuard = 16;

    // `capacity` samples, all `fill`.
    void assign(int32_t capacity, float fill);
    float* samples() { return storage_.empty() ? nullptr : storage_.data() + kGuard; }
    int32_t capacity() const { return capacity_; }
    bool empty() const { return storage_.empty(); }

    void arm(int32_t n);     // before a block of n (0 .. capacity) samples
    int32_t check(int32_t n);  // after it: the number of damaged guard samples

private:
    std::vector<float> storage_;     // kGuard + capacity + kGuard
    std::vector<float> underGuard_;  // what the guard past the block covers
    int32_t capacity_ = 0;
};

}  // namespace standin

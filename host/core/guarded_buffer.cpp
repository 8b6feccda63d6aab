/*
 * Gives a module's audio buffer a guard zone on each side. assign sizes the storage and the
 * saved-samples vector. arm writes the guard pattern around a block of n samples after saving what
 * the trailing zone covered. check counts the guard samples that no longer hold the pattern and
 * puts the saved samples back.
 */
#include "host/core/guarded_buffer.h"

#include <algorithm>
#include <cstring>

namespace standin {

namespace {
constexpr uint32_t kGuardBits = 0x7FA5A5A5u;
float guardValue() {
    float f;
    std::memcpy(&f, &kGuardBits, 4);
    return f;
}
// Compares bits, not floats, so only the exact guard pattern counts as intact.
bool isGuard(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits == kGuardBits;
}
}  // namespace

void GuardedBuffer::assign(int32_t capacity, float fill) {
    capacity_ = capacity < 0 ? 0 : capacity;
    // The layout is kGuard leading, capacity usable, then kGuard trailing samples. For example,
    // capacity 4 gives 36 floats, and samples() points at index 16.
    storage_.assign(static_cast<size_t>(capacity_ + 2 * kGuard), fill);
    // Reserving here lets arm's assign of kGuard samples reuse the capacity instead of allocating
    // during a block.
    underGuard_.reserve(kGuard);
}

void GuardedBuffer::arm(int32_t n) {
    if (storage_.empty()) return;
    n = std::clamp(n, 0, capacity_);
    float* s = samples();
    // Since n is at most capacity, s[n, n + kGuard) always lies inside storage: real samples,
    // trailing guard, or both.
    underGuard_.assign(s + n, s + n + kGuard);
    for (int32_t i = 1; i <= kGuard; ++i) s[-i] = guardValue();
    for (int32_t i = 0; i < kGuard; ++i) s[n + i] = guardValue();
}

int32_t GuardedBuffer::check(int32_t n) {
    if (storage_.empty()) return 0;
    n = std::clamp(n, 0, capacity_);
    float* s = samples();
    int32_t damaged = 0;
    for (int32_t i = 1; i <= kGuard; ++i)
        if (!isGuard(s[-i])) ++damaged;
    for (int32_t i = 0; i < kGuard; ++i)
        if (!isGuard(s[n + i])) ++damaged;
    // Restores only the trailing zone. The leading zone holds no samples, so it stays filled with
    // the guard pattern.
    std::copy(underGuard_.begin(), underGuard_.end(), s + n);
    return damaged;
}

}  // namespace standin

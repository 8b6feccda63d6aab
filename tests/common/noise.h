#pragma once
// White noise for test inputs: `count` samples uniform in [-amplitude,
// amplitude), from a fixed seed, so a failure reproduces from the seed.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace frame_rig {

inline std::vector<float> noise(size_t count, uint32_t seed, float amplitude = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    std::vector<float> out(count);
    for (float& v : out) v = u(rng);
    return out;
}

}  // namespace frame_rig

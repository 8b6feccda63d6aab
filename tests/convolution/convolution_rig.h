#pragma once
// The convolution tests' references: noise, impulse blobs and the direct
// convolution in double they compare the modules against, beside the audio
// rig that drives a module in blocks of varying size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/common/audio_rig.h"
#include "tests/common/noise.h"

namespace convolution {

using frame_rig::AudioRig;
using frame_rig::BlockSizes;
using frame_rig::noise;
using frame_rig::Timed;

// The bytes of an impulse blob: the samples as little-endian floats.
inline std::vector<uint8_t> floatBytes(const std::vector<float>& samples) {
    std::vector<uint8_t> out(samples.size() * sizeof(float));
    if (!out.empty()) std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// y[t] = sum over i of h[i] * x[t - delay - i], in double, for t < length;
// x is held at its last sample past its end (and 0 before time 0).
inline std::vector<double> directConvolution(const std::vector<float>& x, const std::vector<float>& h, int64_t delay,
                                             size_t length) {
    std::vector<double> y(length, 0.0);
    for (size_t t = 0; t < length; ++t) {
        double sum = 0.0;
        for (size_t i = 0; i < h.size(); ++i) {
            const int64_t s = static_cast<int64_t>(t) - delay - static_cast<int64_t>(i);
            if (s < 0) break;
            sum += static_cast<double>(h[i]) * x[std::min(static_cast<size_t>(s), x.size() - 1)];
        }
        y[t] = sum;
    }
    return y;
}

inline double peakOf(const std::vector<double>& v) {
    double p = 0.0;
    for (double x : v) p = std::max(p, std::fabs(x));
    return p;
}

}  // namespace convolution

#pragma once
// Frames of known sinusoids for the peak-module tests, from the independent
// double-precision DFT of tests/peak_model/hann_reference.h (a cosine under
// the Hann window, scaled as frames are), and distances between frames.
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/peak_model/hann_reference.h"

namespace sine_frames {

struct Partial {
    double bin;        // frequency in bins (cycles per N samples)
    double amplitude;  // 1.0 = full scale
    double phase;      // turns at the block's first sample
};

// Interleaved (re, im) floats of the N/2 + 1 bins of the windowed sum.
inline std::vector<float> windowedFrame(int n, const std::vector<Partial>& partials) {
    std::vector<std::complex<double>> sum(static_cast<size_t>(n / 2 + 1));
    for (const Partial& p : partials) {
        const auto bins = hann_reference::windowedCosine(n, p.bin, p.amplitude, 2.0 * hann_reference::kPi * p.phase);
        for (size_t k = 0; k < sum.size(); ++k) sum[k] += bins[k];
    }
    return hann_reference::interleaved(sum);
}

inline std::vector<float> windowedSine(int n, double bin, double amplitude = 1.0, double phase = 0.0) {
    return windowedFrame(n, {{bin, amplitude, phase}});
}

inline double magnitudeAt(const std::vector<float>& frame, int k) {
    return std::hypot(frame[static_cast<size_t>(2 * k)], frame[static_cast<size_t>(2 * k + 1)]);
}

// The largest complex distance between two frames over bins [from, to).
inline double maxDistance(const std::vector<float>& a, const std::vector<float>& b, int from, int to) {
    double worst = 0.0;
    for (int k = from; k < to; ++k) {
        const double dr = a[static_cast<size_t>(2 * k)] - b[static_cast<size_t>(2 * k)];
        const double di = a[static_cast<size_t>(2 * k + 1)] - b[static_cast<size_t>(2 * k + 1)];
        worst = std::fmax(worst, std::hypot(dr, di));
    }
    return worst;
}

}  // namespace sine_frames

#pragma once
// Frames of known sinusoids for the module tests: a direct DFT in double of
// a block of cosines under the Hann window 1 - cos(2 pi t / N), the window of
// the peak model, scaled as frames are: a bin's magnitude reads as its
// sinusoid's amplitude. This is hann_reference.h's windowedCosine for many
// partials at once and at the sizes of whole chains: the partials are summed
// first and the DFT reads a table of N twiddles indexed by k t mod N, so a
// frame costs one N x N/2 pass of multiply-adds and no trigonometry.
#include <cmath>
#include <cstdint>
#include <vector>

namespace sine_frames {

struct Partial {
    double bin;        // frequency in bins (cycles per N samples)
    double amplitude;  // 1.0 = full scale
    double phase;      // turns at the block's first sample
};

// Interleaved (re, im) floats of the N/2 + 1 bins of the windowed sum.
inline std::vector<float> windowedFrame(int n, const std::vector<Partial>& partials) {
    const double twoPi = 6.283185307179586;
    std::vector<double> x(static_cast<size_t>(n), 0.0), c(static_cast<size_t>(n)), s(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
        double sum = 0.0;
        for (const Partial& p : partials) sum += p.amplitude * std::cos(twoPi * (p.bin * t / n + p.phase));
        x[size_t(t)] = sum * (1.0 - std::cos(twoPi * t / n));
        c[size_t(t)] = std::cos(twoPi * t / n);
        s[size_t(t)] = -std::sin(twoPi * t / n);
    }
    const int bins = n / 2 + 1;
    std::vector<float> out(static_cast<size_t>(2 * bins));
    for (int k = 0; k < bins; ++k) {
        double re = 0.0, im = 0.0;
        for (int t = 0, m = 0; t < n; ++t, m = (m + k) & (n - 1)) {
            re += x[size_t(t)] * c[size_t(m)];
            im += x[size_t(t)] * s[size_t(m)];
        }
        const double scale = (k == 0 || k == bins - 1) ? 1.0 / n : 2.0 / n;
        out[size_t(2 * k)] = static_cast<float>(re * scale);
        out[size_t(2 * k + 1)] = static_cast<float>(im * scale);
    }
    return out;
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

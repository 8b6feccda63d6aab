#pragma once
// Double-precision references for the peak-model tests: the Hann window's
// response in bins and the DFT of a Hann-windowed real cosine.
#include <cmath>
#include <complex>
#include <vector>

namespace hann_reference {

constexpr double kPi = 3.14159265358979323846;

// H(y) = sin(pi y) / (pi y (1 - y^2)), with its limits at 0 and +-1.
inline double hann(double y) {
    if (std::fabs(y) < 1e-12) return 1.0;
    if (std::fabs(std::fabs(y) - 1.0) < 1e-12) return 0.5;
    return std::sin(kPi * y) / (kPi * y * (1.0 - y * y));
}

// The bins 0..n/2 of a real cosine A cos(2 pi f t / n + theta) under the
// periodic Hann window 1 - cos(2 pi t / n) (unit gain), scaled so that a
// bin's magnitude reads as the amplitude: 2 X[k] / n, bins 0 and n/2 X/n.
inline std::vector<std::complex<double>> windowedCosine(int n, double f, double amplitude, double theta) {
    std::vector<double> x(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t)
        x[size_t(t)] = amplitude * std::cos(2.0 * kPi * f * t / n + theta) * (1.0 - std::cos(2.0 * kPi * t / n));
    std::vector<std::complex<double>> bins(static_cast<size_t>(n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k) {
        // The twiddle by a rotation per sample, restarted from the exact value
        // every 64 samples (no trigonometry in the inner loop).
        const std::complex<double> step = std::polar(1.0, -2.0 * kPi * k / n);
        std::complex<double> s = 0.0, w = 1.0;
        for (int t = 0; t < n; ++t) {
            if (t % 64 == 0) w = std::polar(1.0, -2.0 * kPi * double((int64_t(k) * t) % n) / n);
            s += x[size_t(t)] * w;
            w *= step;
        }
        bins[size_t(k)] = s * ((k == 0 || k == n / 2) ? 1.0 / n : 2.0 / n);
    }
    return bins;
}

inline std::vector<float> interleaved(const std::vector<std::complex<double>>& bins) {
    std::vector<float> out;
    for (auto& b : bins) {
        out.push_back(float(b.real()));
        out.push_back(float(b.imag()));
    }
    return out;
}

}  // namespace hann_reference

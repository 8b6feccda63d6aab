#pragma once
// Double-precision references for the peak-model tests: the Hann window's
// response in bins and the DFT of a Hann-windowed real cosine.
#include <cmath>
#include <complex>
#include <vector>

#include "tests/common/reference_dft.h"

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
    return reference_dft::frameOf(x);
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

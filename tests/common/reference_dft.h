#pragma once
// The reference transforms of the tests: the DFT of a real (or complex)
// block computed directly from its definition in double,
// X[k] = sum_t x[t] e^(-2 pi i k t / n), with exact twiddles (the angle of
// k t reduced modulo n before the sine and cosine are taken). O(n^2): for
// blocks up to a few thousand samples.
#include <cmath>
#include <complex>
#include <vector>

namespace reference_dft {

// Bins 0 .. n/2 of the DFT of x (n = x.size()).
inline std::vector<std::complex<double>> realDft(const std::vector<double>& x) {
    const size_t n = x.size();
    const double pi = 3.14159265358979323846;
    std::vector<double> c(n), s(n);
    for (size_t a = 0; a < n; ++a) {
        c[a] = std::cos(2.0 * pi * static_cast<double>(a) / static_cast<double>(n));
        s[a] = std::sin(2.0 * pi * static_cast<double>(a) / static_cast<double>(n));
    }
    std::vector<std::complex<double>> bins(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        double re = 0.0, im = 0.0;
        for (size_t t = 0, a = 0; t < n; ++t, a = (a + k) % n) {  // a = k t mod n
            re += x[t] * c[a];
            im -= x[t] * s[a];
        }
        bins[k] = {re, im};
    }
    return bins;
}

// The DFT of a complex block with either sign of the exponent, bins
// 0 .. outputs - 1: Z[k] = sum_t z[t] e^(sign 2 pi i k t / n), the angle of
// k t reduced modulo n as above.
inline std::vector<std::complex<double>> complexDft(const std::vector<std::complex<double>>& z, int sign,
                                                    size_t outputs) {
    using Complex = std::complex<double>;
    const size_t n = z.size();
    const double pi = 3.14159265358979323846;
    std::vector<Complex> turn(n);
    for (size_t m = 0; m < n; ++m) {
        const double a = 2.0 * pi * static_cast<double>(m) / static_cast<double>(n);
        turn[m] = Complex(std::cos(a), sign * std::sin(a));
    }
    std::vector<Complex> out(outputs);
    for (size_t k = 0; k < outputs; ++k) {
        Complex sum = 0.0;
        size_t index = 0;  // (k * t) mod n
        for (size_t t = 0; t < n; ++t) {
            sum += z[t] * turn[index];
            index += k;
            if (index >= n) index -= n;
        }
        out[k] = sum;
    }
    return out;
}

// The frame of a real block as the spectral modules carry it, scaled so that
// a bin's magnitude reads as an amplitude: 2 X[k] / n, bins 0 and n/2 X / n.
inline std::vector<std::complex<double>> frameOf(const std::vector<double>& x) {
    std::vector<std::complex<double>> bins = realDft(x);
    const double n = static_cast<double>(x.size());
    for (size_t k = 0; k < bins.size(); ++k) bins[k] *= (k == 0 || k + 1 == bins.size()) ? 1.0 / n : 2.0 / n;
    return bins;
}

}  // namespace reference_dft

#include "spectral/core/peak_offset_table.h"

#include <cmath>

// The common factor sin(pi x)/(pi x) of the three magnitudes cancels out of
// the estimate, which leaves a rational function of x:
//   H(1 + x) ~ 1/((1 + x)(2 + x)), H(x) ~ 1/(1 - x^2), H(1 - x) ~ 1/((1 - x)(2 - x)).
// It rises strictly on [-0.5, 0.5] from -0.5 to 0.5, so bisection inverts it.
double hannParabolicEstimate(double x) {
    const double l = 1.0 / ((1.0 + x) * (2.0 + x));
    const double c = 1.0 / ((1.0 - x) * (1.0 + x));
    const double r = 1.0 / ((1.0 - x) * (2.0 - x));
    const double den = l + r - 2.0 * c;
    return den == 0.0 ? 0.0 : 0.5 * (l - r) / den;
}

double hannOffsetForEstimate(double a) {
    if (!(a > -0.5)) return -0.5;
    if (!(a < 0.5)) return 0.5;
    double lo = -0.5;
    double hi = 0.5;
    for (int step = 0; step < 60; ++step) {
        const double mid = 0.5 * (lo + hi);
        if (hannParabolicEstimate(mid) < a) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

void buildPeakOffsetTable(float* table) {
    for (int i = 1; i < PEAK_OFFSET_TABLE_SIZE - 1; ++i) {
        const double a = (static_cast<double>(i) - 8191.5) / 16383.0;
        table[i] = static_cast<float>(hannOffsetForEstimate(a));
    }
    table[0] = -0.5f;
    table[PEAK_OFFSET_TABLE_SIZE - 1] = 0.5f;
}

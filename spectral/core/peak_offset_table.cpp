#include "spectral/core/peak_offset_table.h"

#include <cmath>

// The common factor sin(pi x)/(pi x) of the three magnitudes cancels out of
// the estimate:
//   H(1 + x) ~ 1/((1 + x)(2 + x)), H(x) ~ 1/(1 - x^2), H(1 - x) ~ 1/((1 - x)(2 - x)),
// and over the common denominator (1 - x^2)(4 - x^2) the estimate becomes
//   0.5 (-6x) / (4x^2 - 4) = 3x / (4 (1 - x^2)),
// which rises strictly on [-0.5, 0.5] from -0.5 to 0.5. Its inverse is the
// root of 4a x^2 + 3x - 4a = 0 in that range, x = 8a / (3 + sqrt(9 + 64 a^2))
// (the form without cancellation near a = 0).
double hannOffsetForEstimate(double a) {
    if (!(a > -0.5)) return -0.5;
    if (!(a < 0.5)) return 0.5;
    return 8.0 * a / (3.0 + std::sqrt(9.0 + 64.0 * a * a));
}

void buildPeakOffsetTable(float* table) {
    for (int i = 1; i < PEAK_OFFSET_TABLE_SIZE - 1; ++i) {
        const double a = (static_cast<double>(i) - 8191.5) / 16383.0;
        table[i] = static_cast<float>(hannOffsetForEstimate(a));
    }
    table[0] = -0.5f;
    table[PEAK_OFFSET_TABLE_SIZE - 1] = 0.5f;
}

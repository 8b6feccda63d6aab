#include "spectral/core/cis_table.h"

#include <cmath>

namespace cis_detail {

Phasor lookupOutOfRange(float phase) {
    const float* table = cisTable();
    const float t = phase * static_cast<float>(CIS_TABLE_SIZE);
    unsigned i = 0;
    float g = 0.0f;
    if (std::isfinite(t)) {
        // The index wraps modulo the table size (exact in float arithmetic),
        // so 1.0 reads entry 0 and -0.25 reads 0.75.
        const float whole = std::floor(t);
        g = t - whole;
        float wrapped = std::fmod(whole, static_cast<float>(CIS_TABLE_SIZE));
        if (wrapped < 0.0f) wrapped += static_cast<float>(CIS_TABLE_SIZE);
        i = static_cast<unsigned>(wrapped) & (CIS_TABLE_SIZE - 1);
    }
    // Otherwise a NaN or infinite phase (or a product that overflowed): entry 0.
    const float h = 1.0f - g;
    const float* e = table + 2 * i;
    return Phasor{h * e[0] + g * e[2], h * e[1] + g * e[3]};
}

}  // namespace cis_detail

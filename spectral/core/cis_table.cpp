#include "spectral/core/cis_table.h"

#include <cmath>

Phasor cisLookup(float phase) {
    const float* table = cisTable();
    float t = phase * static_cast<float>(CIS_TABLE_SIZE);
    unsigned i;
    float g;
    if (t >= 0.0f && t < static_cast<float>(CIS_TABLE_SIZE)) {
        // The normal case: a phase in [0, 1).
        i = static_cast<unsigned>(t);
        g = t - static_cast<float>(i);
    } else if (std::isfinite(t)) {
        // Out of range: the index wraps modulo the table size (exact in
        // float arithmetic), so 1.0 reads entry 0 and -0.25 reads 0.75.
        const float whole = std::floor(t);
        g = t - whole;
        float wrapped = std::fmod(whole, static_cast<float>(CIS_TABLE_SIZE));
        if (wrapped < 0.0f) wrapped += static_cast<float>(CIS_TABLE_SIZE);
        i = static_cast<unsigned>(wrapped) & (CIS_TABLE_SIZE - 1);
    } else {
        // NaN or infinite phase (or a product that overflowed): entry 0.
        i = 0;
        g = 0.0f;
    }
    const unsigned i2 = i + 1 < CIS_TABLE_SIZE ? i + 1 : 0;
    const float h = 1.0f - g;
    return Phasor{h * table[2 * i] + g * table[2 * i2], h * table[2 * i + 1] + g * table[2 * i2 + 1]};
}

// Storage and load-time build of the colour table. A static object triggers
// the build during static initialisation; the accessor goes through the same
// function-local static, so a reader in another load-time initialiser (whose
// order against this file is not fixed) still finds the table complete.
#include "displays/colour_tables.h"

#include <cmath>

namespace {

float srgbToLinearData[SRGB_TABLE_SIZE];

bool buildColourTables() {
    for (int i = 0; i < SRGB_TABLE_SIZE; ++i) {
        const double c = static_cast<double>(i) / 255.0;
        const double linear = c <= 0.0404482362771082
                                  ? c * 0.07739938080495357
                                  : std::pow(c * 0.9478672985781991 + 0.05213270142180095, 2.4);
        srgbToLinearData[i] = static_cast<float>(linear);
    }
    srgbToLinearData[0] = 0.0f;
    srgbToLinearData[SRGB_TABLE_SIZE - 1] = 1.0f;
    return true;
}

inline void ensureColourTablesBuilt() {
    static const bool built = buildColourTables();
    (void)built;
}

struct LoadTimeColourTableBuild {
    LoadTimeColourTableBuild() { ensureColourTablesBuilt(); }
} loadTimeColourTableBuild;

}  // namespace

const float* srgbToLinearTable() {
    ensureColourTablesBuilt();
    return srgbToLinearData;
}

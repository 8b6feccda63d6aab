#include "spectral/core/level_tables.h"

float levelTableLookup(const float* table, float value) {
    // Clamp to the abscissa 0..2; the negated test also sends NaN to 0.
    if (!(value > 0.0f)) value = 0.0f;
    if (value > 2.0f) value = 2.0f;
    // 2 * 65535.5 is exactly the last index, so t never passes it.
    const float t = value * LEVEL_TABLE_SCALE;
    const unsigned i = static_cast<unsigned>(t);
    const float g = t - static_cast<float>(i);
    float result = (1.0f - g) * table[i];
    if (i < LEVEL_TABLE_SIZE - 1) result += g * table[i + 1];
    return result;
}

float levelToPosition(float amplitude) { return levelTableLookup(levelToPositionTable(), amplitude); }

float positionToLevel(float position) { return levelTableLookup(positionToLevelTable(), position); }

/*
 * Fills a caller's 2048-entry table from a curve by evaluating each segment at unit steps, then
 * reads it back with linear blending between neighbouring entries.
 */
#include "spectral/core/comp_transfer.h"

#include "spectral/core/curve_builders.h"

void buildTransferTable(const Curve& curve, int32_t mode, float* table) {
    const int32_t count = curve.pointCount;
    if (count < 2 || count > MAX_CURVE_POINTS) return;
    const float lastIndex = static_cast<float>(COMP_TRANSFER_SIZE - 1);
    if (!(curve.points[0].x >= 0.0f) || !(curve.points[count - 1].x <= lastIndex)) return;

    for (int32_t s = 0; s <= count - 2; ++s) {
        // The last segment runs to x1 + 1 so that its end point, for example x = 2047, still
        // writes entry 2047.
        const float end = s == count - 2 ? curve.points[s + 1].x + 1.0f : curve.points[s + 1].x;
        for (float X = curve.points[s].x; X < end; X += 1.0f) {
            const int32_t index = static_cast<int32_t>(X);
            if (index >= COMP_TRANSFER_SIZE) break;
            table[index] = curveSegmentValue(curve, s, X, mode);
        }
    }
}

float lookupTransfer(const float* table, float x) {
    if (!(x > 0.0f)) x = 0.0f;  // NaN too
    if (x > 1.0f) x = 1.0f;
    const float t = x * static_cast<float>(COMP_TRANSFER_SIZE - 1);
    const int32_t j = static_cast<int32_t>(t);
    const float f = t - static_cast<float>(j);
    float result = (1.0f - f) * table[j];
    // At x = 1, t = 2047 and f = 0, so this test keeps entry 2048 from being read.
    if (j + 1 < COMP_TRANSFER_SIZE) result += f * table[j + 1];
    return result;
}

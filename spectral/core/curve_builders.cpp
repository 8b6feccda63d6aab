#include "spectral/core/curve_builders.h"

namespace {

// The parabola through (xa, ya), (xb, yb), (xc, yc) at p, in Lagrange form;
// `chord` when two of the abscissae coincide.
float parabolaAt(float xa, float ya, float xb, float yb, float xc, float yc, float p, float chord) {
    if (xa == xb || xb == xc || xa == xc) return chord;
    return ya * (p - xb) * (p - xc) / ((xa - xb) * (xa - xc)) +
           yb * (p - xa) * (p - xc) / ((xb - xa) * (xb - xc)) +
           yc * (p - xa) * (p - xb) / ((xc - xa) * (xc - xb));
}

}  // namespace

float curveSegmentValue(const Curve& curve, int32_t segment, float p, int32_t mode) {
    const CurvePoint* points = curve.points;
    const int32_t s = segment;
    const float x0 = points[s].x;
    const float y0 = points[s].y;
    const float x1 = points[s + 1].x;
    const float y1 = points[s + 1].y;
    if (!(x1 > x0)) return y1;  // zero-width segment

    const bool first = s == 0;
    const bool last = s == curve.pointCount - 2;
    const float d = p - x0;
    const float inverseWidth = 1.0f / (x1 - x0);
    const float t = d * inverseWidth;
    const float chord = y0 + (y1 - y0) * d * inverseWidth;

    float left = y0;   // D
    float right = y1;  // E
    if (!(first && last) && (mode == CURVE_BLENDED || mode == CURVE_QUADRATIC)) {
        // The previous point exists unless this is the first segment, the
        // next-but-one unless it is the last.
        const float xm = first ? 0.0f : points[s - 1].x;
        const float ym = first ? 0.0f : points[s - 1].y;
        const float xp = last ? 0.0f : points[s + 2].x;
        const float yp = last ? 0.0f : points[s + 2].y;
        if (mode == CURVE_BLENDED) {
            // Lines through each end point with the slope of its neighbours' chord.
            const float tangentLeft = first ? 0.0f : y0 + (y1 - ym) * d / (x1 - xm);
            const float tangentRight = last ? 0.0f : y1 + (yp - y0) * (p - x1) / (xp - x0);
            if (first) {
                left = chord;
                right = tangentRight;
            } else if (last) {
                left = tangentLeft;
                right = chord;
            } else {
                left = tangentLeft * (1.0f - t) + chord * t;
                right = tangentRight * t + chord * (1.0f - t);
            }
        } else {
            const float parabolaLeft = first ? 0.0f : parabolaAt(xm, ym, x0, y0, x1, y1, p, chord);
            const float parabolaRight = last ? 0.0f : parabolaAt(x0, y0, x1, y1, xp, yp, p, chord);
            left = first ? parabolaRight : parabolaLeft;
            right = last ? parabolaLeft : parabolaRight;
        }
    }
    return (1.0f - t) * left + t * right;
}

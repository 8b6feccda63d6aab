// The breakpoints of a user-drawn curve, as the curve-driven modules hold
// them after parsing: x and y already mapped into the module's own units, in
// rising x. Only the first `pointCount` entries count; 0 means no curve.
//
// Real-time contract: a Curve is a fixed array of MAX_CURVE_POINTS points,
// held inside the module object; nothing here allocates.
#pragma once

#include <cstdint>

constexpr int MAX_CURVE_POINTS = 100;

struct CurvePoint {
    float x;
    float y;
};

struct Curve {
    CurvePoint points[MAX_CURVE_POINTS];
    int32_t pointCount;
};

// A two-point curve from `first` to `last`, the other entries (0, 0): what
// every module holds before its first curve text.
inline void preloadCurve(Curve& curve, CurvePoint first, CurvePoint last) {
    for (CurvePoint& point : curve.points) point = CurvePoint{0.0f, 0.0f};
    curve.points[0] = first;
    curve.points[1] = last;
    curve.pointCount = 2;
}

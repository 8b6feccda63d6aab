#pragma once
// Shared pieces of the curve-module tests: the frame rig, curve texts, and
// the curve's expected value computed independently in double.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/common/frame_rig.h"

namespace curves {

using namespace frame_rig;

inline std::u16string text16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

inline std::vector<standin::HostRecord> onPin(const std::vector<standin::HostRecord>& records, int32_t pin) {
    std::vector<standin::HostRecord> out;
    for (const auto& r : records)
        if (r.pinIndex == pin) out.push_back(r);
    return out;
}

// The octave axis in closed form: position of the fraction a of Nyquist.
inline double axisPosition(double a, int n) {
    return a > std::exp2(1.0 - n) ? 1.0 + std::log2(a) / n : a * std::exp2(n - 1.0) / n;
}

// A straight-line curve through (x, y) points in text units, at the text x.
struct TextPoint {
    double x;
    double y;
};
inline double linearCurveAt(const std::vector<TextPoint>& points, double x) {
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        if (x <= points[i + 1].x) {
            const double t = (x - points[i].x) / (points[i + 1].x - points[i].x);
            return points[i].y + t * (points[i + 1].y - points[i].y);
        }
    }
    return points.back().y;
}
inline std::string curveText(const std::vector<TextPoint>& points) {
    std::string text;
    char buffer[64];
    for (const auto& p : points) {
        std::snprintf(buffer, sizeof buffer, "(%g,%g)", p.x, p.y);
        text += buffer;
    }
    return text;
}

// The level of a display position, 70 dB per unit, linear below 1/7.
inline double positionLevel(double p) {
    if (p <= 0.0) return 0.0;
    return p < 1.0 / 7.0 ? p * 0.007 : std::pow(10.0, (p - 1.0) * 3.5);
}

}  // namespace curves

#pragma once
// Shared pieces of the curve-module tests: the loaded pack, frames as bytes
// and floats, curve texts, one-block runs that return what a module sent,
// and the curve's expected value computed independently in double.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/factory/dsp_instance.h"

namespace curves {

inline standin::FactoryLibrary& pack() {
    static standin::FactoryLibrary lib(QSM_LIB_QUORINSPECTRALMODULES);
    return lib;
}

// Interleaved (re, im) floats of a frame.
using Bins = std::vector<float>;

inline int binsForFft(int n) { return n / 2 + 1; }

inline std::vector<uint8_t> frameBytes(const Bins& bins, int extra = 0) {
    std::vector<uint8_t> bytes(bins.size() * sizeof(float) + static_cast<size_t>(extra), 0xA5);
    if (!bins.empty()) std::memcpy(bytes.data(), bins.data(), bins.size() * sizeof(float));
    return bytes;
}

inline Bins binsOf(const std::vector<uint8_t>& bytes) {
    Bins out(bytes.size() / 8 * 2);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

inline Bins randomBins(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Bins bins(static_cast<size_t>(2 * binsForFft(n)));
    for (float& v : bins) v = u(rng);
    return bins;
}

inline std::u16string text16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Runs one block and returns the output values the module sent in it.
inline std::vector<standin::HostRecord> runBlock(standin::DspInstance& dsp, int32_t n = 64) {
    const size_t before = dsp.host().records.size();
    dsp.run(n);
    std::vector<standin::HostRecord> sent;
    for (size_t i = before; i < dsp.host().records.size(); ++i)
        if (dsp.host().records[i].kind == standin::HostRecord::Output) sent.push_back(dsp.host().records[i]);
    return sent;
}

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

#pragma once
// Audio through Audio2FFT -> a frame module -> FFT2Audio in a stand-in host
// patch on the built spectral pack, and measurements of the sound that comes
// out: its frequency from zero crossings, the steadiness of its cycle peaks,
// the amplitude of a tone read with a Hann-windowed DFT, and that amplitude
// run by run.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/factory/patch.h"
#include "plugin_framework/wire/result_codes.h"
#include "tests/common/frame_rig.h"
#include "tests/common/size_index.h"

namespace tone_chain {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 44100.0;

struct Chain {
    int n = 1024;
    int overlap = 4;
    int64_t samples = 22050;
    int32_t block = 256;
};

// Sets up the middle module of the patch (its index given).
using Configure = std::function<void(standin::Patch&, int32_t module)>;

using frame_rig::overlapIndexFor;
using frame_rig::sizeIndexFor;

// Feeds a constant sample to an audio input of a patch object.
inline void feedConstant(standin::Patch& patch, int32_t object, const standin::PinKey& pin, float value) {
    patch.feed(object, pin, [value](float* out, int32_t n) { std::fill(out, out + n, value); });
}

// The output of the chain for the input signal(t), t in samples; the module's
// frame input is pin 0 and its frame output `outPin`.
inline std::vector<float> render(const std::string& moduleId, const standin::PinKey& outPin, const Chain& c,
                                 const std::function<double(int64_t)>& signal, const Configure& configure,
                                 int32_t* guardViolations = nullptr) {
    standin::Patch patch(frame_rig::pack());
    const int32_t a = patch.add("Audio2FFT");
    const int32_t m = patch.add(moduleId);
    const int32_t b = patch.add("FFT2Audio");
    patch.connect(a, "Spectrum Out", m, 0);
    patch.connect(m, outPin, b, "Spectrum In");
    patch.setValue(a, "FFT Size", standin::encodePinValue(gmpi::DT_CHOICE, std::to_string(sizeIndexFor(c.n))));
    patch.setValue(a, "Overlap", standin::encodePinValue(gmpi::DT_CHOICE, std::to_string(overlapIndexFor(c.overlap))));
    if (configure) configure(patch, m);
    int64_t fed = 0;
    patch.feed(a, "Audio In", [&](float* out, int32_t n) {
        for (int32_t i = 0; i < n; ++i) out[i] = static_cast<float>(signal(fed++));
    });
    std::vector<float> y;
    y.reserve(static_cast<size_t>(c.samples));
    while (static_cast<int64_t>(y.size()) < c.samples) {
        patch.run(c.block);
        const float* out = patch.audio(b, "Audio Out");
        y.insert(y.end(), out, out + c.block);
        patch.discardDeliveredRecords();
    }
    if (guardViolations) {
        *guardViolations = 0;
        for (size_t i = 0; i < patch.size(); ++i) *guardViolations += patch.object(int32_t(i)).guardViolations();
    }
    return y;
}

inline std::function<double(int64_t)> sine(double hz, double amplitude) {
    return [=](int64_t t) { return amplitude * std::sin(2.0 * kPi * hz * double(t) / kRate); };
}

// Frequency from the rising zero crossings in y[from, to), interpolated.
inline double zeroCrossingFrequency(const std::vector<float>& y, size_t from, size_t to) {
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
            const double t = double(i - 1) + y[i - 1] / double(y[i - 1] - y[i]);
            if (first < 0.0) first = t;
            last = t;
            ++count;
        }
    }
    return count > 1 ? (count - 1) * kRate / (last - first) : 0.0;
}

// The smallest and the largest cycle peak (largest |y| between rising zero
// crossings) in y[from, to).
struct PeakRange {
    double lowest = 1e30, highest = 0.0;
};
inline PeakRange cyclePeaks(const std::vector<float>& y, size_t from, size_t to) {
    PeakRange r;
    double peak = 0.0;
    bool started = false;
    for (size_t i = from + 1; i < to; ++i) {
        if (y[i - 1] < 0.0f && y[i] >= 0.0f) {
            if (started) {
                r.lowest = std::min(r.lowest, peak);
                r.highest = std::max(r.highest, peak);
            }
            started = true;
            peak = 0.0;
        }
        peak = std::max(peak, double(std::fabs(y[i])));
    }
    return r;
}

// Amplitude of a sinusoid at `hz` in y[from, from + length), read with a Hann
// window (a tone between bins reads correctly as long as it is the nearest).
inline double toneAmplitude(const std::vector<float>& y, size_t from, size_t length, double hz) {
    std::complex<double> s = 0.0;
    double gain = 0.0;
    for (size_t i = 0; i < length; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / double(length));
        s += w * double(y[from + i]) * std::polar(1.0, -2.0 * kPi * hz * double(from + i) / kRate);
        gain += w;
    }
    return 2.0 * std::abs(s) / gain;
}

// The smallest and the largest amplitude of a sinusoid at `hz` fitted by
// least squares to each run of `window` samples in y[from, to): a steady tone
// of that frequency reads its own amplitude in every run, whatever the run
// length; overlapping frames that beat make it wobble.
inline PeakRange localAmplitudes(const std::vector<float>& y, size_t from, size_t to, double hz, size_t window = 64) {
    PeakRange r;
    for (size_t start = from; start + window <= to; start += window) {
        double cc = 0.0, ss = 0.0, cs = 0.0, yc = 0.0, ys = 0.0;
        for (size_t i = start; i < start + window; ++i) {
            const double w = 2.0 * kPi * hz * double(i) / kRate;
            const double c = std::cos(w), s = std::sin(w);
            cc += c * c;
            ss += s * s;
            cs += c * s;
            yc += double(y[i]) * c;
            ys += double(y[i]) * s;
        }
        const double det = cc * ss - cs * cs;
        const double a = (yc * ss - ys * cs) / det, b = (ys * cc - yc * cs) / det;
        const double amplitude = std::hypot(a, b);
        r.lowest = std::min(r.lowest, amplitude);
        r.highest = std::max(r.highest, amplitude);
    }
    return r;
}

}  // namespace tone_chain

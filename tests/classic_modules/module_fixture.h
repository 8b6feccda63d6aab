// Helpers shared by the classic module tests: load a built library through
// the stand-in opcode host, feed constant or generated inputs, measure.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/opcode/check_failures.h"
#include "host/opcode/module_host.h"

namespace classic_test {

using standin::ClassicLibrary;
using standin::ModuleHost;
using standin::ModuleOptions;

inline std::shared_ptr<ClassicLibrary> Load(const char* path) {
    try {
        return ClassicLibrary::load(path);
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return nullptr;
    }
}

// A started module with the given rate and block size.
inline std::unique_ptr<ModuleHost> Start(const char* path, float rate = 44100.f, int block = 1024) {
    auto lib = Load(path);
    if (!lib) return nullptr;
    ModuleOptions options;
    options.sampleRate = rate;
    options.blockSize = block;
    auto host = std::make_unique<ModuleHost>(lib, options);
    EXPECT_TRUE(host->start());
    return host;
}

// A signal source per input pin: sample index -> value.
using Signal = std::function<float(long)>;

// A host pin by its label ("in l") or, where a module gives several pins one
// label, by its host index: a label is looked up by ModuleHost::pinNamed,
// which fails naming the library and the label when it finds none or several.
class Pin {
public:
    Pin(int index) : index_(index) {}
    Pin(const char* label) : label_(label) {}
    int of(const ModuleHost& host) const { return label_ ? host.pinNamed(label_) : index_; }

private:
    int index_ = -1;
    const char* label_ = nullptr;
};

// Runs `frames` samples block by block, filling each listed input from its
// signal before each block, and collects the listed outputs.
inline std::vector<std::vector<float>> RunSignals(ModuleHost& host,
                                                  const std::vector<std::pair<Pin, Signal>>& inputs,
                                                  const std::vector<Pin>& outputs, long frames) {
    std::vector<std::pair<int, const Signal*>> in;
    for (const auto& [pin, signal] : inputs) in.emplace_back(pin.of(host), &signal);
    std::vector<int> out;
    for (const Pin& pin : outputs) out.push_back(pin.of(host));
    std::vector<std::vector<float>> result(outputs.size());
    const long block = host.blockSize();
    for (long done = 0; done < frames; done += block) {
        const long n = std::min(block, frames - done);
        const long base = static_cast<long>(host.sampleClock());
        for (const auto& [pin, signal] : in) {
            float* b = host.buffer(pin);
            for (long i = 0; i < n; ++i) b[i] = (*signal)(base + i);
        }
        host.runBlock(static_cast<int>(n));
        for (std::size_t o = 0; o < out.size(); ++o) {
            const float* b = host.buffer(out[o]);
            result[o].insert(result[o].end(), b, b + n);
        }
    }
    return result;
}
// The same with host indexes, for suites that walk a module's pins by number.
inline std::vector<std::vector<float>> RunSignals(ModuleHost& host, const std::vector<std::pair<int, Signal>>& inputs,
                                                  const std::vector<int>& outputs, long frames) {
    return RunSignals(host, std::vector<std::pair<Pin, Signal>>(inputs.begin(), inputs.end()),
                      std::vector<Pin>(outputs.begin(), outputs.end()), frames);
}

inline Signal Constant(float v) {
    return [v](long) { return v; };
}

inline Signal Sine(double hz, double rate, double amplitude = 0.5) {
    return [=](long n) { return static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * n / rate)); };
}

// Positions (fractional samples) of the upward zero crossings of x from
// `from` on, by linear interpolation between the two samples around each.
inline std::vector<double> RisingCrossings(const std::vector<float>& x, std::size_t from = 0,
                                           std::size_t to = 0) {
    if (to == 0 || to > x.size()) to = x.size();
    std::vector<double> at;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to; ++i) {
        if (x[i - 1] < 0.f && x[i] >= 0.f)
            at.push_back(static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
    }
    return at;
}

// Frequency from the upward zero crossings of x between `from` and `to`.
inline double MeasureHz(const std::vector<float>& x, double rate, std::size_t from = 0, std::size_t to = 0) {
    const auto at = RisingCrossings(x, from, to);
    if (at.size() < 3) return 0.0;
    return (at.size() - 1) * rate / (at.back() - at.front());
}

inline bool AllFinite(const std::vector<float>& x) {
    for (float v : x)
        if (!std::isfinite(v)) return false;
    return true;
}

inline float MaxAbs(const std::vector<float>& x, std::size_t from = 0, std::size_t to = 0) {
    if (to == 0 || to > x.size()) to = x.size();
    float m = 0.f;
    for (std::size_t i = from; i < to; ++i) m = std::max(m, std::fabs(x[i]));
    return m;
}

}  // namespace classic_test

#pragma once
// Drives one audio module of the built spectral pack through the stand-in
// host in blocks of varying size, with input signals and events given at
// absolute sample times, and gathers its audio outputs and host records on
// the frame rig's time line.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/factory/dsp_instance.h"
#include "plugin_framework/wire/result_codes.h"
#include "tests/common/block_sizes.h"
#include "tests/common/frame_rig.h"

namespace frame_rig {

// A host record with its absolute sample time.
struct Timed {
    int64_t time = 0;
    standin::HostRecord record;
};

class AudioRig {
public:
    using Event = std::function<void(standin::DspInstance&, int32_t offset)>;
    using Signal = std::function<float(int64_t time)>;

    explicit AudioRig(const std::string& id, standin::DspOptions options = {})
        : dsp_(frame_rig::pack(), id, options), timeline_(dsp_) {}

    standin::DspInstance& dsp() { return dsp_; }
    int64_t now() const { return timeline_.now(); }

    // The samples of an audio input from time 0; past their end the input
    // holds the last one (as a host holds a stopped input).
    void input(const standin::PinKey& pin, std::vector<float> samples) { inputs_[dsp_.pin(pin)] = std::move(samples); }
    // An audio input given as a function of the absolute sample time.
    void input(const standin::PinKey& pin, Signal signal) { signals_[dsp_.pin(pin)] = std::move(signal); }

    // An event at absolute time t (not before now()).
    void at(int64_t t, Event e) { events_.emplace(t, std::move(e)); }
    void valueAt(int64_t t, const standin::PinKey& key, std::vector<uint8_t> bytes) {
        const int32_t pin = dsp_.pin(key);
        at(t, [pin, bytes](standin::DspInstance& d, int32_t o) { d.setValue(pin, bytes, o); });
    }
    void intAt(int64_t t, const standin::PinKey& key, int32_t v) {
        const int32_t pin = dsp_.pin(key);
        at(t, [pin, v](standin::DspInstance& d, int32_t o) { d.setInt(pin, v, o); });
    }
    void floatAt(int64_t t, const standin::PinKey& key, float v) {
        const int32_t pin = dsp_.pin(key);
        at(t, [pin, v](standin::DspInstance& d, int32_t o) { d.setFloat(pin, v, o); });
    }
    void boolAt(int64_t t, const standin::PinKey& key, bool v) {
        const int32_t pin = dsp_.pin(key);
        at(t, [pin, v](standin::DspInstance& d, int32_t o) { d.setBool(pin, v, o); });
    }
    void streamingAt(int64_t t, const standin::PinKey& key, bool on) {
        const int32_t pin = dsp_.pin(key);
        at(t, [pin, on](standin::DspInstance& d, int32_t o) { d.setStreaming(pin, on, o); });
    }

    // Runs blocks until `end` samples have been processed; a block never
    // crosses `end`.
    void runTo(int64_t end, BlockSizes sizes) {
        while (now() < end) {
            int32_t n = static_cast<int32_t>(std::min<int64_t>(sizes.next(), end - now()));
            n = std::min(n, dsp_.maxBlockSize());
            runBlock(n);
        }
    }
    void runTo(int64_t end, int32_t block = 256) { runTo(end, BlockSizes::fixed(block)); }

    // Everything an audio output produced, from time 0.
    const std::vector<float>& output(const standin::PinKey& pin) { return outputs_[dsp_.pin(pin)]; }

    std::vector<Timed> records(standin::HostRecord::Kind kind, const standin::PinKey& pin = -1) const {
        std::vector<Timed> out;
        for (auto& r : dsp_.records(kind, pin))
            out.push_back({timeline_.timeOf(r), r});
        return out;
    }

private:
    void runBlock(int32_t n) {
        const int64_t start = now();
        for (auto& [pin, samples] : inputs_) {
            float* in = dsp_.audio(pin);
            for (int32_t i = 0; i < n; ++i) {
                const size_t t = static_cast<size_t>(start + i);
                in[i] = samples.empty() ? 0.0f : samples[std::min(t, samples.size() - 1)];
            }
        }
        for (auto& [pin, signal] : signals_) {
            float* in = dsp_.audio(pin);
            for (int32_t i = 0; i < n; ++i) in[i] = signal(start + i);
        }
        while (!events_.empty() && events_.begin()->first < start + n) {
            auto first = events_.begin();
            first->second(dsp_, static_cast<int32_t>(first->first - start));
            events_.erase(first);
        }
        timeline_.run(n);
        if (const auto* d = dsp_.description())
            for (auto& pin : d->pins)
                if (pin.direction == gmpi::DR_OUT && pin.datatype == gmpi::DT_FSAMPLE) {
                    const float* y = dsp_.audio(pin.index);
                    outputs_[pin.index].insert(outputs_[pin.index].end(), y, y + n);
                }
    }

    standin::DspInstance dsp_;
    frame_rig::Timeline timeline_;
    std::map<int32_t, std::vector<float>> inputs_;
    std::map<int32_t, Signal> signals_;
    std::multimap<int64_t, Event> events_;
    std::map<int32_t, std::vector<float>> outputs_;
};

}  // namespace frame_rig

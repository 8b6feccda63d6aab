#pragma once
// Drives Audio2FFT and FFT2Audio through the stand-in host on the built pack,
// keeping absolute sample times (block index * block size + block position).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "host/factory/dsp_instance.h"
#include "tests/common/audio_rig.h"
#include "tests/common/frame_rig.h"
#include "tests/common/size_index.h"

namespace spectral_io {

using frame_rig::frameBytes;
using frame_rig::pack;

using frame_rig::overlapIndexFor;
using frame_rig::sizeIndexFor;

struct Frame {
    int64_t time = 0;  // absolute sample at which it was sent
    std::vector<uint8_t> bytes;

    int bins() const { return static_cast<int>(bytes.size() / 8); }
    float re(int k) const { return at(8 * k); }
    float im(int k) const { return at(8 * k + 4); }
    float at(size_t offset) const {
        float v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
};

// An Audio2FFT object with a fixed block size, fed from a signal function of
// the absolute sample index (on the audio rig). Values given before the first
// block go out with (after) the host's defaults.
class Analyser {
public:
    using Signal = frame_rig::AudioRig::Signal;

    Analyser(int32_t blockSize, Signal signal, standin::DspOptions options = {})
        : block_(blockSize), rig_(std::make_unique<frame_rig::AudioRig>("Audio2FFT", options)) {
        if (!signal) signal = [](int64_t) { return 0.0f; };
        rig_->input("Audio In", std::move(signal));
    }

    standin::DspInstance& instance() { return rig_->dsp(); }
    int64_t now() const { return rig_->now(); }

    // Runs whole blocks until `until` samples have been processed.
    void runUntil(int64_t until) {
        while (now() < until) runBlock();
    }
    void runBlock() { rig_->runTo(now() + block_, block_); }

    // Every frame sent so far, with absolute times.
    std::vector<Frame> frames() const {
        std::vector<Frame> out;
        for (auto& t : rig_->records(standin::HostRecord::Output, "Spectrum Out"))
            out.push_back({t.time, t.record.bytes});
        return out;
    }
    std::vector<Frame> framesFrom(int64_t time) const {
        std::vector<Frame> out;
        for (auto& f : frames())
            if (f.time >= time) out.push_back(f);
        return out;
    }

private:
    int32_t block_;
    std::unique_ptr<frame_rig::AudioRig> rig_;  // the rig refers to itself: held, not moved
};

// The error bound of the chain: the largest distance from 1 of the sum, over
// the `overlap` frames that meet at a sample, of analysis times synthesis
// window (both spanning N - 1 intervals), computed in double from the windows'
// definitions.
inline double windowSumError(int n, int overlap) {
    std::vector<double> g(static_cast<size_t>(n));
    const double pi = 3.14159265358979323846;
    for (int i = 0; i < n; ++i) {
        const double c = std::cos(2.0 * pi * i / (n - 1) - pi);
        g[static_cast<size_t>(i)] = (1.0 + c) * (1.0 + c) / (overlap * (1.0 + c * c));
    }
    const int hop = n / overlap;
    double worst = 0.0;
    for (int p = 0; p < hop; ++p) {
        double sum = 0.0;
        for (int j = 0; j < overlap; ++j) sum += g[static_cast<size_t>(p + j * hop)];
        worst = std::max(worst, std::fabs(sum - 1.0));
    }
    return worst;
}

}  // namespace spectral_io

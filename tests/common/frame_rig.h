#pragma once
// The frame rig of the spectral-module tests: the loaded pack, frames as
// bytes and bins, the frame-size rule written independently of the pack,
// one-block runs that return what the module sent, and a timeline that places
// the host's records in absolute sample time.
//
// Pins are named as the module describes them ("Spectrum In"; the rig, the
// DspInstance and the Patch take a standin::PinKey, an index or a name, and
// dsp.pin("Spectrum Out") is the index of a name): a pin that moves fails in
// its module's description alone, with an error naming the module and pin.
//
// Bins are the wire layout: interleaved (re, im) floats. Tests that do
// complex arithmetic on bins use ComplexBins, the same bins as
// std::complex<float> (identical bytes), with their own frameBytes overload
// and complexBinsOf.
#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "host/core/built_libraries.h"
#include "host/factory/dsp_instance.h"

namespace frame_rig {

inline standin::FactoryLibrary& pack() {
    static standin::FactoryLibrary lib(standin::builtLibrary("QuorinSpectralModules"));
    return lib;
}

// Interleaved (re, im) floats of a frame.
using Bins = std::vector<float>;
// The same bins as complex numbers.
using Bin = std::complex<float>;
using ComplexBins = std::vector<Bin>;

inline int binsForFft(int n) { return n / 2 + 1; }

// The frame-size rule, independent of the pack: bins = size / 8 (size taken
// as unsigned) and N = 2 * (bins - 1) a power of two from 256 to 16384, i.e.
// 1032..65551 bytes with 0..7 trailing bytes.
inline bool isValidFrameSizeForTests(int64_t size) {
    if (size < 0) return false;
    const int64_t bins = size / 8;
    const int64_t n = 2 * (bins - 1);
    return n >= 256 && n <= 16384 && (n & (n - 1)) == 0;
}

// The blob bytes of a frame, with `extra` trailing bytes of `fill` (not zero
// by default: a module must not echo them).
inline std::vector<uint8_t> frameBytes(const Bins& bins, int extra = 0, uint8_t fill = 0xA5) {
    std::vector<uint8_t> bytes(bins.size() * sizeof(float) + static_cast<size_t>(extra), fill);
    if (!bins.empty()) std::memcpy(bytes.data(), bins.data(), bins.size() * sizeof(float));
    return bytes;
}
inline std::vector<uint8_t> frameBytes(const ComplexBins& bins, int extra = 0, uint8_t fill = 0xA5) {
    std::vector<uint8_t> bytes(bins.size() * 8 + static_cast<size_t>(extra), fill);
    if (!bins.empty()) std::memcpy(bytes.data(), bins.data(), bins.size() * 8);
    return bytes;
}

// The whole bins of a blob (trailing bytes dropped).
inline Bins binsOf(const std::vector<uint8_t>& bytes) {
    Bins out(bytes.size() / 8 * 2);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}
inline ComplexBins complexBinsOf(const std::vector<uint8_t>& bytes) {
    ComplexBins bins(bytes.size() / 8);
    if (!bins.empty()) std::memcpy(bins.data(), bytes.data(), bins.size() * 8);
    return bins;
}

// A frame of N = n with uniform random bins in [-1, 1).
inline Bins randomBins(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    Bins bins(static_cast<size_t>(2 * binsForFft(n)));
    for (float& v : bins) v = u(rng);
    return bins;
}

inline Bins zeroBins(int n) { return Bins(static_cast<size_t>(2 * binsForFft(n)), 0.0f); }
inline ComplexBins zeroComplexBins(int n) { return ComplexBins(static_cast<size_t>(binsForFft(n))); }

// Random bytes, any size (for malformed input).
inline std::vector<uint8_t> randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

// Runs one block and returns the output values the module sent in it.
inline std::vector<standin::HostRecord> runBlock(standin::DspInstance& dsp, int32_t n = 64) {
    const size_t before = dsp.host().records.size();
    dsp.run(n);
    std::vector<standin::HostRecord> sent;
    for (size_t i = before; i < dsp.host().records.size(); ++i)
        if (dsp.host().records[i].kind == standin::HostRecord::Output) sent.push_back(dsp.host().records[i]);
    return sent;
}

// Sends one frame at `offset` and returns everything the module sent in that block.
inline std::vector<standin::HostRecord> sendFrame(standin::DspInstance& dsp, const standin::PinKey& pin,
                                                  const std::vector<uint8_t>& bytes, int32_t offset = 0,
                                                  int32_t block = 64) {
    dsp.setValue(pin, bytes, offset);
    return runBlock(dsp, block);
}

// Bin k of wire-layout bins as a complex number.
inline Bin binAt(const Bins& b, int k) { return {b[size_t(2 * k)], b[size_t(2 * k + 1)]}; }

// Sends one frame to a frame-in/frame-out module at the start of a 64-sample
// block, runs `gap` - 64 more samples (so frames sent this way arrive `gap`
// apart) and returns the one frame the module sent back (empty, and a test
// failure, when it did not send exactly one).
inline Bins frameThrough(standin::DspInstance& dsp, const standin::PinKey& pin, const Bins& in, int32_t gap = 64) {
    auto sent = sendFrame(dsp, pin, frameBytes(in));
    if (gap > 64) runBlock(dsp, gap - 64);
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Bins{} : binsOf(sent[0].bytes);
}

// A module with its pin defaults already delivered (the first block run).
inline void settle(standin::DspInstance& dsp) { runBlock(dsp, 16); }

// Runs one instance block by block and keeps the absolute sample time at
// which each block started, so that records can be placed in time. Every
// block of the instance must be run through it.
class Timeline {
public:
    explicit Timeline(standin::DspInstance& m) : m_(m) {}

    void run(int32_t n) {
        starts_.push_back(now_);
        m_.run(n);
        now_ += n;
    }
    // Runs `total` samples in blocks of the given sizes, cycled.
    void run(int64_t total, const std::vector<int32_t>& sizes) {
        for (size_t i = 0; total > 0; ++i) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(sizes[i % sizes.size()], total));
            run(n);
            total -= n;
        }
    }
    int64_t now() const { return now_; }
    int64_t timeOf(const standin::HostRecord& r) const { return starts_.at(static_cast<size_t>(r.block)) + r.blockPosition; }

private:
    standin::DspInstance& m_;
    std::vector<int64_t> starts_;
    int64_t now_ = 0;
};

}  // namespace frame_rig

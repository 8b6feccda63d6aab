#pragma once
// Shared pieces of the spectral-module tests: the loaded pack, frames as bytes
// and floats, and one-block runs that return what the module sent.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "host/factory/dsp_instance.h"

namespace frame_rig {

inline standin::FactoryLibrary& pack() {
    static standin::FactoryLibrary lib(QSM_LIB_QUORINSPECTRALMODULES);
    return lib;
}

// Interleaved (re, im) floats of a frame.
using Bins = std::vector<float>;

inline int binsForFft(int n) { return n / 2 + 1; }

// The blob bytes of a frame, with `extra` trailing bytes that are not zero
// (a module must not echo them).
inline std::vector<uint8_t> frameBytes(const Bins& bins, int extra = 0) {
    std::vector<uint8_t> bytes(bins.size() * sizeof(float) + static_cast<size_t>(extra), 0xA5);
    if (!bins.empty()) std::memcpy(bytes.data(), bins.data(), bins.size() * sizeof(float));
    return bytes;
}

// The whole bins of a blob as floats (trailing bytes dropped).
inline Bins binsOf(const std::vector<uint8_t>& bytes) {
    Bins out(bytes.size() / 8 * 2);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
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
inline std::vector<standin::HostRecord> sendFrame(standin::DspInstance& dsp, int32_t pin,
                                                  const std::vector<uint8_t>& bytes, int32_t offset = 0,
                                                  int32_t block = 64) {
    dsp.setValue(pin, bytes, offset);
    return runBlock(dsp, block);
}

// A module with its pin defaults already delivered (the first block run).
inline void settle(standin::DspInstance& dsp) { runBlock(dsp, 16); }

}  // namespace frame_rig

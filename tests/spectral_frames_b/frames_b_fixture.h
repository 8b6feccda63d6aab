#pragma once
// Shared helpers of the frame generator and two-frame operator tests: the
// pack loaded through the stand-in host, frames built from complex bins and
// read back from the host's records, and absolute sample times of records.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/factory/dsp_instance.h"

namespace frames_b {

using Bin = std::complex<float>;
using Bins = std::vector<Bin>;

inline standin::FactoryLibrary& pack() {
    static standin::FactoryLibrary lib(QSM_LIB_QUORINSPECTRALMODULES);
    return lib;
}

// The bytes of a frame: the bins, then `extraBytes` trailing bytes of `fill`.
inline std::vector<uint8_t> frameBytes(const Bins& bins, int extraBytes = 0, uint8_t fill = 0xA5) {
    std::vector<uint8_t> bytes(bins.size() * 8 + static_cast<size_t>(extraBytes), fill);
    if (!bins.empty()) std::memcpy(bytes.data(), bins.data(), bins.size() * 8);
    return bytes;
}

// The whole bins of a frame's bytes.
inline Bins binsOf(const std::vector<uint8_t>& bytes) {
    Bins bins(bytes.size() / 8);
    if (!bins.empty()) std::memcpy(bins.data(), bytes.data(), bins.size() * 8);
    return bins;
}

// Bins of a frame of transform size n, all zero.
inline Bins zeroBins(int n) { return Bins(static_cast<size_t>(n / 2 + 1)); }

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

}  // namespace frames_b

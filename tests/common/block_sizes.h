#pragma once
// The host's block sizes in a run: one size, or random sizes 1..most (a
// quarter of them 1 or a small odd size) from a seed the test names, so that
// an audio module meets block boundaries anywhere in its frames and hops.
#include <cstdint>
#include <random>

namespace frame_rig {

class BlockSizes {
public:
    static BlockSizes fixed(int32_t n) { return BlockSizes(n, 0, 0); }
    static BlockSizes random(uint32_t seed, int32_t most) { return BlockSizes(0, seed, most); }

    int32_t next() {
        if (fixed_ > 0) return fixed_;
        const uint32_t r = rng_();
        if (r % 4 == 0) return static_cast<int32_t>(1 + 2 * ((r >> 8) % 4));  // 1, 3, 5, 7
        return 1 + static_cast<int32_t>((r >> 8) % static_cast<uint32_t>(most_));
    }

private:
    BlockSizes(int32_t fixed, uint32_t seed, int32_t most) : fixed_(fixed), most_(most), rng_(seed) {}
    int32_t fixed_;
    int32_t most_;
    std::mt19937 rng_;
};

}  // namespace frame_rig

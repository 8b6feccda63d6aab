#pragma once
// The validator's random values, from one seeded generator so every finding
// can be reproduced: sane ones (small finite numbers, short digit texts,
// valid frames of every size) and hostile ones (NaN, infinities, huge and
// subnormal numbers, extreme ints, random UTF-16 with unpaired surrogates,
// blobs of 0..70000 random bytes).
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace standin {

class Rng {
public:
    explicit Rng(uint32_t seed) : g_(seed) {}
    uint32_t next() { return g_(); }
    int32_t below(int32_t n) { return n <= 0 ? 0 : static_cast<int32_t>(g_() % static_cast<uint32_t>(n)); }
    double unit() { return (g_() & 0xFFFFFF) / double(0x1000000); }
    bool coin() { return (g_() & 1) != 0; }

private:
    std::mt19937 g_;
};

// One of NaN, +-inf, +-3.4e38, 1e300, subnormals, the int32 limits, 2^32 ...
double hostileNumber(Rng& rng);
// Sane: up to 12 digits; hostile: up to 300 random UTF-16 units.
std::u16string randomText(Rng& rng, bool hostile);
// 0 .. maxBytes random bytes.
std::vector<uint8_t> randomBytes(Rng& rng, int32_t maxBytes);
// A valid frame: N/2+1 bins of N = 256 .. 16384, and 0..7 extra bytes.
std::vector<uint8_t> frameBlob(Rng& rng);

}  // namespace standin

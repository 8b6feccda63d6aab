/*
 * Draws the validator's random values from the caller's Rng, so the same seed and order of calls
 * reproduce every value.
 */
#include "host/tools/validate/value_generator.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace standin {

double hostileNumber(Rng& rng) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY, 3.4e38, -3.4e38, 1e300,
                             1e-40, -1e-45, 2147483647.0, -2147483648.0, 4294967296.0, -1, 1e9, 65536, 32768};
    // below(15) picks one of the fifteen entries by index.
    return values[rng.below(sizeof(values) / sizeof(values[0]))];
}

std::u16string randomText(Rng& rng, bool hostile) {
    std::u16string text;
    // Lengths run 0..299 hostile and 0..11 sane.
    const int32_t len = rng.below(hostile ? 300 : 12);
    for (int32_t i = 0; i < len; ++i)
        text.push_back(hostile ? char16_t(rng.next()) : char16_t(u'0' + rng.below(10)));  // unpaired surrogates too
    return text;
}

std::vector<uint8_t> randomBytes(Rng& rng, int32_t maxBytes) {
    // below(maxBytes + 1) lets the size reach maxBytes itself; maxBytes 0 gives an empty vector.
    std::vector<uint8_t> bytes(static_cast<size_t>(rng.below(maxBytes + 1)));
    for (auto& b : bytes) b = static_cast<uint8_t>(rng.next());
    return bytes;
}

std::vector<uint8_t> frameBlob(Rng& rng) {
    const int32_t n = 256 << rng.below(7);  // 256 .. 16384
    // Eight bytes per bin: n = 1024 gives 513 * 8 = 4104 bytes of random floats in [-1, 1), then
    // 0..7 zero bytes.
    const int32_t bytes = (n / 2 + 1) * 8 + rng.below(8);
    std::vector<uint8_t> out(static_cast<size_t>(bytes), 0);
    for (int32_t i = 0; i + 3 < (n / 2 + 1) * 8; i += 4) {
        const float v = static_cast<float>(rng.unit() * 2.0 - 1.0);
        std::memcpy(&out[static_cast<size_t>(i)], &v, 4);
    }
    return out;
}

}  // namespace standin

/*
 * Builds, once, a table pairing each supported rate with its 80-bit extended field, and finds a
 * rate by a linear scan. Until the build runs, g_built stays false and every lookup returns null.
 */
#include "displays/files/aiff_rate_table.h"

namespace {

struct AiffRateEntry {
    int32_t rate;
    uint8_t field[10];
};

constexpr int32_t kRates[AIFF_RATE_COUNT] = {8000,  11025, 16000, 22050,  32000,  37800,   44056,
                                             44100, 47250, 48000, 50000,  50400,  88200,   96000,
                                             176400, 192000, 352800, 2822400, 5644800};

// Zero-initialised before any constructor runs, so a lookup before the build
// finds nothing rather than garbage.
AiffRateEntry g_table[AIFF_RATE_COUNT];
bool g_built = false;

void encodeExtended(int32_t rate, uint8_t* field) {
    int e = 0;
    while ((static_cast<uint64_t>(rate) >> (e + 1)) != 0) ++e;  // floor(log2(rate))
    // 16383 is the exponent bias of the extended format, so 44100 gives 16398, stored big-endian
    // as 0x40 0x0E.
    const uint32_t biased = 16383u + static_cast<uint32_t>(e);
    field[0] = static_cast<uint8_t>(biased >> 8);
    field[1] = static_cast<uint8_t>(biased);
    // The shift puts the highest set bit at bit 63, the format's explicit integer bit, and the
    // lower bits below it. Bytes 2..9 then hold it most significant first.
    const uint64_t significand = static_cast<uint64_t>(rate) << (63 - e);
    for (int i = 0; i < 8; ++i) field[2 + i] = static_cast<uint8_t>(significand >> (56 - 8 * i));
}

}  // namespace

int buildAiffRateTable() {
    if (!g_built) {
        for (int i = 0; i < AIFF_RATE_COUNT; ++i) {
            g_table[i].rate = kRates[i];
            encodeExtended(kRates[i], g_table[i].field);
        }
        g_built = true;
    }
    return AIFF_RATE_COUNT;
}

const uint8_t* aiffRateField(int32_t rate) {
    if (!g_built) return nullptr;
    for (const AiffRateEntry& entry : g_table)
        if (entry.rate == rate) return entry.field;
    return nullptr;
}

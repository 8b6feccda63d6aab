#pragma once
// Interface ids: 16 bytes in the platform's GUID layout (a 32-bit word, two
// 16-bit words, then 8 bytes, little-endian).
#include <cstdint>

namespace gmpi {

struct MpGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(MpGuid) == 16, "interface ids are 16 bytes");

// Compares the 32-bit word, then each 16-bit word, then the 8 bytes in order.
inline bool guidEquals(const MpGuid& a, const MpGuid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.data4[i] != b.data4[i]) return false;
    return true;
}

}  // namespace gmpi

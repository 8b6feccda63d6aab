// Reversing the bits of an index, for the transforms' bit-reversal
// permutation: a table of the 256 bytes reversed, read twice per index.
//
// The function has internal linkage on purpose: fft_avx.cpp compiles it for
// AVX and the other files for SSE2, and each must call its own copy.
//
// Real-time contract: the table is built by the compiler; a lookup reads it
// and nothing else.
#pragma once

namespace fft_detail {

struct ByteReversal {
    unsigned char table[256];
    constexpr ByteReversal() : table() {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned r = 0;
            for (unsigned b = 0; b < 8; ++b) r |= ((i >> b) & 1u) << (7 - b);
            table[i] = static_cast<unsigned char>(r);
        }
    }
};
inline constexpr ByteReversal BYTE_REVERSAL{};

// The low `bits` bits of `value` reversed, bits from 1 to 16.
static constexpr unsigned reverseLowBits(unsigned value, unsigned bits) {
    const unsigned reversed16 =
        (static_cast<unsigned>(BYTE_REVERSAL.table[value & 255]) << 8) | BYTE_REVERSAL.table[(value >> 8) & 255];
    return reversed16 >> (16 - bits);
}

}  // namespace fft_detail

/*
 * Reads a colour pin's text as an unsigned hexadecimal number by hand, so that every platform
 * parses it the same way. It then turns the AARRGGBB value into a draw colour, with r, g and b
 * taken linear from the sRGB table.
 */
#include "displays/colour_text.h"

#include "displays/colour_tables.h"

namespace {

bool isSpace(WChar16 c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hexDigit(WChar16 c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a') + 10;
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A') + 10;
    return -1;
}

}  // namespace

uint32_t parseHexColourValue(const WString16& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // "0x" counts as a prefix only when a hex digit follows; otherwise the
    // 0 alone is the number.
    if (i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && hexDigit(text[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (; i < n; ++i) {
        const int digit = hexDigit(text[i]);
        if (digit < 0) break;
        if (!overflow) {
            value = value * 16 + static_cast<uint64_t>(digit);
            // After an overflow, the remaining digits are still consumed but no longer added. The
            // value stays below 2^36, so the 64-bit sum cannot wrap. "1FFFFFFFF" (nine digits)
            // goes past 0xFFFFFFFF and gives 0xFFFFFFFF.
            overflow = value > 0xFFFFFFFFull;
        }
    }
    if (overflow) return 0xFFFFFFFFu;
    const auto result = static_cast<uint32_t>(value);
    // Negation wraps modulo 2^32, so "-1" gives 0xFFFFFFFF and "-0" gives 0.
    return negative ? 0u - result : result;
}

gmpi_gui::DrawColor colourFromArgb(uint32_t argb) {
    const float* table = srgbToLinearTable();
    // The factor is 1/255 as the header states, so alpha 0xFF gives about 1 and 0x80 gives about
    // 0.502.
    return {table[(argb >> 16) & 0xFF], table[(argb >> 8) & 0xFF], table[argb & 0xFF],
            static_cast<float>(argb >> 24) * 0.003921569f};
}

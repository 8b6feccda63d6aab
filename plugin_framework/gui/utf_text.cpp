/*
 * Converts between UTF-8 and UTF-16 in one pass each, decoding into a code point and re-encoding
 * it with the two append helpers. Each rejected sequence emits U+FFFD, and decoding resumes so
 * that a valid byte after it is not lost.
 */
#include "plugin_framework/gui/utf_text.h"

#include <cstdint>

namespace {
constexpr char32_t REPLACEMENT = 0xFFFD;

void appendUtf16(WString16& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<WChar16>(c));
    } else {
        c -= 0x10000;
        // U+1F600 becomes 0xF600 after the subtraction, which gives 0xD83D and 0xDE00.
        out.push_back(static_cast<WChar16>(0xD800 + (c >> 10)));
        out.push_back(static_cast<WChar16>(0xDC00 + (c & 0x3FF)));
    }
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+20AC encodes as E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}
}  // namespace

WString16 utf8ToUtf16(const std::string& text) {
    WString16 out;
    // A UTF-8 sequence never yields more UTF-16 units than it has bytes, so this reserve is
    // enough.
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const auto lead = static_cast<uint8_t>(text[i]);
        int extra = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        // Leads C0 and C1 fall to the invalid branch because they could only start overlong
        // two-byte forms, and leads above F4 do too because they would exceed U+10FFFF.
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, c = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, c = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, c = lead & 0x07, minimum = 0x10000;
        } else {
            appendUtf16(out, REPLACEMENT);  // stray continuation or invalid lead byte
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= n || (static_cast<uint8_t>(text[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (static_cast<uint8_t>(text[j]) & 0x3F);
        }
        // minimum catches overlong three- and four-byte forms, such as E0 80 80, which decodes to
        // 0.
        if (!ok || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            // Resume at the byte that broke the sequence, or after a complete
            // sequence whose value is not allowed.
            appendUtf16(out, REPLACEMENT);
            // After a broken continuation, j sits at the offending byte, so "C3 41" gives U+FFFD
            // and then A.
            i = j;
            continue;
        }
        appendUtf16(out, c);
        i = j;
    }
    return out;
}

std::string utf16ToUtf8(const WString16& text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char32_t u = static_cast<uint16_t>(text[i]);
        // A high surrogate combines only with a low one right after it: 0xD83D 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const char32_t low = static_cast<uint16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone surrogate of either half becomes U+FFFD, which takes three bytes in UTF-8.
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? REPLACEMENT : u);
    }
    return out;
}

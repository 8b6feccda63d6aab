#pragma once
// A name or text as the stand-in host's messages quote it (every layer's,
// from the library loader up to qsm-host's own): between double quotes,
// with everything that could break the message's one line, move a
// terminal's cursor or hide what the name holds escaped:
//   - a control character as \n, \r, \t or \xNN (NUL included, so "t.wav"
//     and "t.wav\x00" read apart), DEL as \x7f, a quote as \" and a
//     backslash as \\;
//   - a C1 control (U+0080..U+009F: U+0085 is a line break, U+009B a
//     terminal's one-character escape sequence) and the line and paragraph
//     separators U+2028 and U+2029 as \u0085, \u2028, \u2029;
//   - a byte that starts no valid UTF-8 sequence (a stray continuation
//     byte, a truncated sequence, an overlong form, a surrogate, a code point
//     past U+10FFFF) as \xNN, and the bytes after it read afresh.
// Every other character, valid UTF-8 of any length, stays as it is.
#include <cstddef>
#include <string>

namespace standin {

namespace detail {

// The UTF-8 sequence at the front of p[0..available): its code point and
// its length in bytes, or a length of 0 where p[0] starts no valid one.
struct Utf8Step {
    char32_t codePoint = 0;
    size_t length = 0;
};

inline Utf8Step decodeUtf8(const unsigned char* p, size_t available) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return {lead, 1};
    const size_t length = lead >= 0xf8 ? 0 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    if (length == 0 || length > available) return {};
    char32_t codePoint = lead & (0x7fu >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xc0) != 0x80) return {};
        codePoint = (codePoint << 6) | (p[k] & 0x3fu);
    }
    // The least code point each length may carry: below it, an overlong form.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kLeast[length] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff)) return {};
    return {codePoint, length};
}

}  // namespace detail

// A function object, not a function: a call `quoted(name)` with a
// std::string would otherwise also find std::quoted (<iomanip>) by its
// argument's namespace, and take it for a non-const string.
struct Quoted {
    std::string operator()(const std::string& text) const {
        static const char kHex[] = "0123456789abcdef";
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        std::string out = "\"";
        for (size_t i = 0; i < text.size();) {
            const detail::Utf8Step step = detail::decodeUtf8(bytes + i, text.size() - i);
            const char32_t c = step.codePoint;
            if (step.length == 0) {  // not UTF-8: the byte alone
                out += {'\\', 'x', kHex[bytes[i] >> 4], kHex[bytes[i] & 15]};
                ++i;
                continue;
            }
            if (c == '\n') out += "\\n";
            else if (c == '\r') out += "\\r";
            else if (c == '\t') out += "\\t";
            else if (c == '"') out += "\\\"";
            else if (c == '\\') out += "\\\\";
            else if (c < 0x20 || c == 0x7f) out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
            else if ((c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029)
                out += {'\\', 'u', kHex[c >> 12], kHex[(c >> 8) & 15], kHex[(c >> 4) & 15], kHex[c & 15]};
            else out.append(text, i, step.length);
            i += step.length;
        }
        return out + "\"";
    }
};
inline constexpr Quoted quoted{};

}  // namespace standin

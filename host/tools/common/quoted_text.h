#pragma once
// A name or text as qsm-host's messages quote it: between double quotes,
// with every byte that would break the message's one line or hide what the
// name holds escaped: a control character as \n, \r, \t or \xNN (NUL
// included, so "t.wav" and "t.wav\x00" read apart), a quote as \" and a
// backslash as \\. Every other byte (UTF-8 included) stays as it is.
#include <string>

namespace standin {

// A function object, not a function: a call `quoted(name)` with a
// std::string would otherwise also find std::quoted (<iomanip>) by its
// argument's namespace, and take it for a non-const string.
struct Quoted {
    std::string operator()(const std::string& text) const {
        static const char kHex[] = "0123456789abcdef";
        std::string out = "\"";
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            switch (c) {
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            default: break;
            }
            if (byte < 0x20 || byte == 0x7f) {
                out += "\\x";
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
            } else {
                out += c;
            }
        }
        return out + "\"";
    }
};
inline constexpr Quoted quoted{};

}  // namespace standin

#include "spectral/core/decimal_reader.h"

#include <charconv>
#include <cstdint>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace {

bool isSpace(WChar16 c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }
bool isDigit(WChar16 c) { return c >= '0' && c <= '9'; }
bool isHexDigit(WChar16 c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isAlnum(WChar16 c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Case-insensitive match of an ASCII lower-case word at text[pos].
bool matchesWord(const WChar16* text, size_t length, size_t pos, const char* word) {
    for (; *word != '\0'; ++word, ++pos) {
        if (pos >= length) return false;
        WChar16 c = text[pos];
        if (c >= 'A' && c <= 'Z') c = static_cast<WChar16>(c - 'A' + 'a');
        if (c != static_cast<WChar16>(*word)) return false;
    }
    return true;
}

// Exponents are accumulated with saturation; beyond a billion the result is
// 0 or infinity whatever the digits.
constexpr int64_t EXPONENT_LIMIT = 1000000000;

// Reads "[+-]digits" at text[pos] into `exponent` and returns the position
// after it; returns pos unchanged when no digit follows (then the exponent
// marker is not part of the number).
size_t readExponent(const WChar16* text, size_t length, size_t pos, int64_t& exponent, std::string& out) {
    size_t i = pos;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= length || !isDigit(text[i])) return pos;
    int64_t value = 0;
    out += negative ? '-' : '+';
    for (; i < length && isDigit(text[i]); ++i) {
        if (value < EXPONENT_LIMIT) value = value * 10 + (text[i] - '0');
        out += static_cast<char>(text[i]);
    }
    exponent = negative ? -value : value;
    return i;
}

// The digits part of a decimal or hexadecimal number starting at text[pos]:
// digits, an optional point, digits, at least one digit in all. `magnitude`
// receives the position of the first non-zero digit relative to the point
// (digits before the point count up from 1, zeros after it count down from 0),
// which with the exponent tells an overflow from an underflow.
size_t readDigits(const WChar16* text, size_t length, size_t pos, bool hex, std::string& out,
                  int64_t& magnitude, bool& anyDigit) {
    auto digit = [hex](WChar16 c) { return hex ? isHexDigit(c) : isDigit(c); };
    size_t i = pos;
    bool seenNonZero = false;
    int64_t before = 0;
    int64_t zerosAfter = 0;
    anyDigit = false;
    for (; i < length && digit(text[i]); ++i) {
        anyDigit = true;
        if (text[i] != '0') seenNonZero = true;
        if (seenNonZero && before < EXPONENT_LIMIT) ++before;
        out += static_cast<char>(text[i]);
    }
    if (i < length && text[i] == '.') {
        size_t j = i + 1;
        std::string fraction;
        for (; j < length && digit(text[j]); ++j) {
            anyDigit = true;
            if (text[j] != '0') seenNonZero = true;
            if (!seenNonZero && zerosAfter < EXPONENT_LIMIT) ++zerosAfter;
            fraction += static_cast<char>(text[j]);
        }
        if (anyDigit) {
            out += '.';
            out += fraction;
            i = j;
        }
    }
    magnitude = before > 0 ? before : -zerosAfter;
    return i;
}

double convert(const std::string& digits, std::chars_format format, int64_t magnitude, int64_t exponent,
               int digitBits) {
    double value = 0.0;
    const char* first = digits.data();
    const char* last = first + digits.size();
    std::from_chars_result result = std::from_chars(first, last, value, format);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the sign of the scale decides.
        int64_t scale = magnitude * digitBits + exponent;
        return scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (result.ec != std::errc()) return 0.0;
    return value;
}

}  // namespace

DecimalRead readDecimal(const WChar16* text, size_t length) {
    DecimalRead none{0.0, 0};
    if (text == nullptr) return none;
    size_t i = 0;
    while (i < length && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const double sign = negative ? -1.0 : 1.0;

    if (matchesWord(text, length, i, "inf")) {
        i += 3;
        if (matchesWord(text, length, i, "inity")) i += 5;
        return {sign * std::numeric_limits<double>::infinity(), i};
    }
    if (matchesWord(text, length, i, "nan")) {
        i += 3;
        if (i < length && text[i] == '(') {
            size_t j = i + 1;
            while (j < length && (isAlnum(text[j]) || text[j] == '_')) ++j;
            if (j < length && text[j] == ')') i = j + 1;
        }
        return {std::numeric_limits<double>::quiet_NaN(), i};
    }

    std::string digits;
    int64_t magnitude = 0;
    int64_t exponent = 0;
    bool anyDigit = false;

    if (i + 1 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        size_t end = readDigits(text, length, i + 2, true, digits, magnitude, anyDigit);
        if (anyDigit) {
            if (end < length && (text[end] == 'p' || text[end] == 'P')) {
                std::string exponentText = "p";
                size_t after = readExponent(text, length, end + 1, exponent, exponentText);
                if (after != end + 1) {
                    digits += exponentText;
                    end = after;
                }
            }
            return {sign * convert(digits, std::chars_format::hex, magnitude, exponent, 4), end};
        }
        // "0x" with no hexadecimal digit: the number is the "0" alone.
        digits.clear();
    }

    size_t end = readDigits(text, length, i, false, digits, magnitude, anyDigit);
    if (!anyDigit) return none;
    if (end < length && (text[end] == 'e' || text[end] == 'E')) {
        std::string exponentText = "e";
        size_t after = readExponent(text, length, end + 1, exponent, exponentText);
        if (after != end + 1) {
            digits += exponentText;
            end = after;
        }
    }
    // A decimal exponent moves the scale by about 3.3 bits per unit; only its
    // sign matters for the overflow test, so digits and exponent count alike.
    return {sign * convert(digits, std::chars_format::general, magnitude, exponent, 1), end};
}

float roundToFloat(double value) {
    // Halfway between FLT_MAX and the next power of two: from there on the
    // nearest float is infinity.
    constexpr double overflowEdge = 0x1.ffffffp127;
    if (value >= overflowEdge) return std::numeric_limits<float>::infinity();
    if (value <= -overflowEdge) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

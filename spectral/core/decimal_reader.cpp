#include "spectral/core/decimal_reader.h"

#include <charconv>
#include <cstdint>
#include <cfloat>
#include <cmath>
#include <limits>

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

// Significant digits kept for the conversion. A double halfway between two
// neighbours has at most 767 significant decimal digits (and 15 hexadecimal
// ones), so the first KEPT digits followed by a non-zero digit when any later
// digit is non-zero round exactly as the whole number does.
constexpr size_t KEPT_DECIMAL = 800;
constexpr size_t KEPT_HEX = 32;

// The narrow text handed to std::from_chars, on the stack: the kept digits, a
// sticky digit, the exponent marker and a signed 64-bit exponent.
class ConversionText {
public:
    explicit ConversionText(size_t kept) : kept_(kept) {}

    // One digit of the number, in order (zeros before the first non-zero
    // digit are not passed: the magnitude accounts for them).
    void addSignificant(char digit) {
        if (count_ < kept_) text_[count_++] = digit;
        else if (digit != '0') sticky_ = true;
    }
    bool empty() const { return count_ == 0; }

    // Closes the digits with the sticky digit and "<marker><exponent>", the
    // exponent counted in `unit`s of the last digit written (1 for decimal
    // digits, 4 bits for hexadecimal ones) from `magnitude`, the position of
    // the first digit. Returns the number of characters.
    size_t finish(char marker, int64_t magnitude, int64_t exponent, int64_t unit) {
        size_t n = count_;
        if (sticky_) text_[n++] = '1';
        const int64_t scaled = (magnitude - static_cast<int64_t>(n)) * unit + exponent;
        text_[n++] = marker;
        const std::to_chars_result r = std::to_chars(text_ + n, text_ + sizeof text_, scaled);
        return static_cast<size_t>(r.ptr - text_);
    }
    const char* data() const { return text_; }

private:
    size_t kept_;
    size_t count_ = 0;
    bool sticky_ = false;
    char text_[KEPT_DECIMAL + 1 + 1 + 24] = {};
};

// Reads "[+-]digits" at text[pos] into `exponent` and returns the position
// after it; returns pos unchanged when no digit follows (then the exponent
// marker is not part of the number).
size_t readExponent(const WChar16* text, size_t length, size_t pos, int64_t& exponent) {
    size_t i = pos;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= length || !isDigit(text[i])) return pos;
    int64_t value = 0;
    for (; i < length && isDigit(text[i]); ++i)
        if (value < EXPONENT_LIMIT) value = value * 10 + (text[i] - '0');
    exponent = negative ? -value : value;
    return i;
}

// The digits part of a decimal or hexadecimal number starting at text[pos]:
// digits, an optional point, digits, at least one digit in all. The
// significant digits go to `out`; `magnitude` receives the position of the
// first non-zero digit relative to the point (digits before the point count
// up from 1, zeros after it count down from 0), so that the number is
// 0.<significant digits> times the base to the magnitude.
size_t readDigits(const WChar16* text, size_t length, size_t pos, bool hex, ConversionText& out,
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
        if (seenNonZero) {
            if (before < EXPONENT_LIMIT) ++before;
            out.addSignificant(static_cast<char>(text[i]));
        }
    }
    if (i < length && text[i] == '.') {
        size_t j = i + 1;
        for (; j < length && digit(text[j]); ++j) {
            anyDigit = true;
            if (text[j] != '0') seenNonZero = true;
            if (seenNonZero) out.addSignificant(static_cast<char>(text[j]));
            else if (zerosAfter < EXPONENT_LIMIT) ++zerosAfter;
        }
        // A point with no digit on either side is not part of the number.
        if (anyDigit) i = j;
    }
    magnitude = before > 0 ? before : -zerosAfter;
    return i;
}

// The value of the digits read into `digits` times the base to `magnitude`
// and 2 or 10 to `exponent`; `unit` is the bits per digit (1 for decimal:
// then digits and exponent count alike).
double convert(ConversionText& digits, std::chars_format format, int64_t magnitude, int64_t exponent,
               int64_t unit) {
    if (digits.empty()) return 0.0;
    const char marker = format == std::chars_format::hex ? 'p' : 'e';
    const size_t size = digits.finish(marker, magnitude, exponent, unit);
    double value = 0.0;
    std::from_chars_result result = std::from_chars(digits.data(), digits.data() + size, value, format);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the sign of the scale decides.
        // A decimal exponent moves the scale by about 3.3 bits per unit; only
        // its sign matters here.
        int64_t scale = magnitude * unit + exponent;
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

    int64_t magnitude = 0;
    int64_t exponent = 0;
    bool anyDigit = false;

    if (i + 1 < length && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        ConversionText digits(KEPT_HEX);
        size_t end = readDigits(text, length, i + 2, true, digits, magnitude, anyDigit);
        if (anyDigit) {
            if (end < length && (text[end] == 'p' || text[end] == 'P')) {
                const size_t after = readExponent(text, length, end + 1, exponent);
                if (after != end + 1) end = after;
            }
            return {sign * convert(digits, std::chars_format::hex, magnitude, exponent, 4), end};
        }
        // "0x" with no hexadecimal digit: the number is the "0" alone.
    }

    ConversionText digits(KEPT_DECIMAL);
    size_t end = readDigits(text, length, i, false, digits, magnitude, anyDigit);
    if (!anyDigit) return none;
    if (end < length && (text[end] == 'e' || text[end] == 'E')) {
        const size_t after = readExponent(text, length, end + 1, exponent);
        if (after != end + 1) end = after;
    }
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

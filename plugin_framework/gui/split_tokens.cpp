/*
 * Tokenizes one zero-terminated line for the text parsers and reads C-style integers. splitTokens
 * walks the text once, alternating a token scan with a separator scan, while parseLong32
 * accumulates digits with saturation.
 */
#include "plugin_framework/gui/split_tokens.h"

#include <cctype>

namespace {
// The unsigned char cast keeps std::isspace defined for bytes above 0x7F.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool isQuote(char c) { return c == '\'' || c == '"'; }
}  // namespace

void splitTokens(const char* text, std::vector<std::string>& out) {
    if (!text) return;
    const char* p = text;
    for (;;) {
        while (*p != '\0' && isBlank(*p)) ++p;
        if (*p == '\0') return;

        char delimiter;
        if (isQuote(*p)) {
            const char quote = *p++;
            const char* start = p;
            while (*p != '\0' && *p != quote) ++p;  // an unclosed quote ends at the end of the text
            out.emplace_back(start, p);
            delimiter = *p;
        } else {
            const char* start = p++;  // the first character always belongs to the token
            while (*p != '\0' && !isBlank(*p) && !isQuote(*p) && *p != ',') ++p;
            out.emplace_back(start, p);
            delimiter = *p == ',' ? ',' : ' ';
        }

        if (*p != '\0' && isBlank(*p)) {
            // Among blanks at most one comma is swallowed, so "a , , b" gives a, "," and b.
            bool commaSeen = false;
            while (*p != '\0') {
                if (isBlank(*p)) {
                    ++p;
                } else if (*p == ',' && !commaSeen) {
                    commaSeen = true;
                    ++p;
                } else {
                    break;
                }
            }
        }
        // After a quoted token this steps over its closing quote. After an unquoted token that
        // ended at a comma, it steps over that comma, so "a,,b" leaves ",b" as the next token.
        if (*p != '\0' && *p == delimiter && delimiter != ' ') ++p;
    }
}

int32_t parseLong32(const char* text, int base) {
    if (!text) return 0;
    const char* p = text;
    while (*p != '\0' && isBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // 0x is skipped only before a hex digit, so "0x" alone parses as 0 and stops at the x.
    if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    // Accumulate the magnitude, saturating one past INT32_MAX so that the
    // negative limit is reachable.
    const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : int64_t(INT32_MAX);
    int64_t v = 0;
    for (;; ++p) {
        int digit;
        const char c = *p;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'z') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z') digit = c - 'A' + 10;
        else break;
        // Letters count as 10 to 35, so a digit is valid only when it is below base: "19" in base
        // 8 gives 1.
        if (digit >= base) break;
        v = v * base + digit;
        if (v > limit) v = limit;
    }
    return static_cast<int32_t>(negative ? -v : v);
}

int32_t parseDecimal(const std::string& text) { return parseLong32(text.c_str(), 10); }

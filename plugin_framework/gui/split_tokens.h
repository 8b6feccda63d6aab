#pragma once
// The line tokenizer of the framework's text parsers, and their number
// readers with the host platform's 32-bit long.
//
// splitTokens: blanks and single commas between unquoted tokens separate
// them; ' or " groups a token up to the next same quote (or the end of the
// text); a comma right after a closing quote begins the next token. So
// "a,b", "a, b" and "a ,b" all give a and b; "a,,b" gives a and ",b".
#include <cstdint>
#include <string>
#include <vector>

// Appends the tokens of one line (a zero-terminated text) to out.
void splitTokens(const char* text, std::vector<std::string>& out);

// The C library's string-to-long conversion with a 32-bit long: leading
// blanks skipped, an optional sign, in base 16 an optional 0x; stops at the
// first character that is not a digit; 0 when there is none; out-of-range
// values saturate at INT32_MIN / INT32_MAX.
int32_t parseLong32(const char* text, int base);

// Base 10 of parseLong32.
int32_t parseDecimal(const std::string& text);

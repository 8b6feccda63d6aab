// quoted(), the one quoting of names in qsm-host's messages: every class of
// character it escapes and how, every valid code point kept or escaped as
// itself, and, for any bytes at all, one line of well-formed UTF-8 with no
// control character, line break or separator in it, which reads back to the
// bytes it quotes (so two names never show alike). The checks of the output
// read it by the Unicode standard's table of well-formed byte sequences, not
// by the decoder under test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "host/core/quoted_text.h"

namespace {

using standin::quoted;

// The UTF-8 encoding of a code point.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xc0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xe0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        s += static_cast<char>(0xf0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (c & 0x3f));
    }
    return s;
}

// The length of the well-formed UTF-8 sequence at s[i], by the Unicode
// standard's Table 3-7 (each byte's allowed range after a given first
// byte); 0 where none starts there.
size_t wellFormedLength(const std::string& s, size_t i) {
    struct Row {
        uint8_t first0, first1;
        uint8_t ranges[3][2];  // the allowed range of each following byte
        size_t length;
    };
    static const Row kTable[] = {
        {0x00, 0x7f, {}, 1},
        {0xc2, 0xdf, {{0x80, 0xbf}}, 2},
        {0xe0, 0xe0, {{0xa0, 0xbf}, {0x80, 0xbf}}, 3},
        {0xe1, 0xec, {{0x80, 0xbf}, {0x80, 0xbf}}, 3},
        {0xed, 0xed, {{0x80, 0x9f}, {0x80, 0xbf}}, 3},
        {0xee, 0xef, {{0x80, 0xbf}, {0x80, 0xbf}}, 3},
        {0xf0, 0xf0, {{0x90, 0xbf}, {0x80, 0xbf}, {0x80, 0xbf}}, 4},
        {0xf1, 0xf3, {{0x80, 0xbf}, {0x80, 0xbf}, {0x80, 0xbf}}, 4},
        {0xf4, 0xf4, {{0x80, 0x8f}, {0x80, 0xbf}, {0x80, 0xbf}}, 4},
    };
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    for (const Row& row : kTable) {
        if (byte(i) < row.first0 || byte(i) > row.first1) continue;
        if (i + row.length > s.size()) return 0;
        for (size_t k = 1; k < row.length; ++k)
            if (byte(i + k) < row.ranges[k - 1][0] || byte(i + k) > row.ranges[k - 1][1]) return 0;
        return row.length;
    }
    return 0;
}

// The bytes a quoted text stands for; `ok` false when it is not one quoted
// text of the escapes quoted() writes.
std::string readBack(const std::string& q, bool& ok) {
    ok = q.size() >= 2 && q.front() == '"' && q.back() == '"';
    if (!ok) return {};
    const std::string body = q.substr(1, q.size() - 2);
    std::string out;
    // The `digits` lower-case hex digits at body[at]; -1 where they are not.
    const auto hex = [&](size_t at, size_t digits) -> long {
        const std::string text = at + digits <= body.size() ? body.substr(at, digits) : "";
        if (text.size() != digits || text.find_first_not_of("0123456789abcdef") != std::string::npos) return -1;
        return std::stol(text, nullptr, 16);
    };
    for (size_t i = 0; ok && i < body.size(); ++i) {
        if (body[i] == '"') ok = false;  // a quote not escaped would end the text
        if (body[i] != '\\') {
            out += body[i];
            continue;
        }
        const char e = ++i < body.size() ? body[i] : '?';
        long code = 0;
        if (e == 'n') out += '\n';
        else if (e == 'r') out += '\r';
        else if (e == 't') out += '\t';
        else if (e == '"' || e == '\\') out += e;
        else if (e == 'x' && (code = hex(i + 1, 2)) >= 0) out += static_cast<char>(code), i += 2;
        else if (e == 'u' && (code = hex(i + 1, 4)) >= 0) out += utf8(static_cast<char32_t>(code)), i += 4;
        else ok = false;
    }
    return out;
}

std::string hexOf(const std::string& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        out += {kHex[b >> 4], kHex[b & 15], ' '};
    }
    return out;
}

TEST(QuotedText, TableEachClassOfCharacter) {
    const struct {
        const char* what;
        std::string text, shown;  // shown without its surrounding quotes
    } cases[] = {
        {"plain text", "take 1.wav", "take 1.wav"},
        {"empty", "", ""},
        {"line breaks and a tab", "a\nb\rc\td", R"(a\nb\rc\td)"},
        {"a quote and a backslash", "say \"a\\b\"", R"(say \"a\\b\")"},
        {"NUL, other C0 controls and DEL", std::string("\0\x01\x1b[2J\x1f\x7f", 8), R"(\x00\x01\x1b[2J\x1f\x7f)"},
        {"C1 controls: the first, NEL, CSI, the last", "\xc2\x80|\xc2\x85|\xc2\x9b|\xc2\x9f",
         R"(\u0080|\u0085|\u009b|\u009f)"},
        {"the line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", R"(a\u2028b\u2029c)"},
        {"next to them: U+00A0, U+2027, U+202A", "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa", "\xc2\xa0\xe2\x80\xa7\xe2\x80\xaa"},
        {"valid UTF-8 of 2, 3 and 4 bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e \xef\xbf\xbd \xf4\x8f\xbf\xbf",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e \xef\xbf\xbd \xf4\x8f\xbf\xbf"},
        {"bytes never in UTF-8", "\xc0|\xc1|\xf5|\xf8|\xff", R"(\xc0|\xc1|\xf5|\xf8|\xff)"},
        {"stray continuation bytes", "\x80\x85\x9b\xbf", R"(\x80\x85\x9b\xbf)"},
        {"overlong forms of '/' and NUL", "\xc0\xaf|\xe0\x80\xaf|\xf0\x80\x80\xaf|\xc0\x80",
         R"(\xc0\xaf|\xe0\x80\xaf|\xf0\x80\x80\xaf|\xc0\x80)"},
        {"surrogates", "\xed\xa0\x80|\xed\xbf\xbf", R"(\xed\xa0\x80|\xed\xbf\xbf)"},
        {"past U+10FFFF", "\xf4\x90\x80\x80|\xf7\xbf\xbf\xbf", R"(\xf4\x90\x80\x80|\xf7\xbf\xbf\xbf)"},
        {"the old five- and six-byte forms", "\xf8\x90\x80\x80\x80|\xfc\x84\x80\x80\x80\x80",
         R"(\xf8\x90\x80\x80\x80|\xfc\x84\x80\x80\x80\x80)"},
        {"truncated sequences, then a character", "\xe2\x82" "a\xf0\x9d\x84" "\xc3\xa9\xc2",
         "\\xe2\\x82a\\xf0\\x9d\\x84\xc3\xa9\\xc2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(quoted(c.text), "\"" + c.shown + "\"");
    }
}

// Every code point U+0000..U+10FFFF but the surrogates, alone between two
// letters: kept byte for byte, or shown by the one escape its class has.
TEST(QuotedText, EveryCodePointIsKeptOrEscapedAsItself) {
    int wrong = 0;
    for (char32_t c = 0; c <= 0x10ffff && wrong < 10; ++c) {
        if (c >= 0xd800 && c <= 0xdfff) continue;
        char escape[8] = {};
        if (c == '\n' || c == '\r' || c == '\t' || c == '"' || c == '\\')
            escape[0] = '\\', escape[1] = c == '\n' ? 'n' : c == '\r' ? 'r' : c == '\t' ? 't' : char(c);
        else if (c < 0x20 || c == 0x7f)
            std::snprintf(escape, sizeof escape, "\\x%02x", unsigned(c) & 0xffu);
        else if ((c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029)
            std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c) & 0xffffu);
        const std::string expected = escape[0] ? std::string(escape) : utf8(c);
        const std::string got = quoted("a" + utf8(c) + "b");
        if (got != "\"a" + expected + "b\"") {
            ++wrong;
            ADD_FAILURE() << "U+" << std::hex << unsigned(c) << ": " << got;
        }
    }
}

// Random byte strings, built from pieces that each class and their
// junctions come from (a truncated sequence before a continuation byte, a
// lead byte before a C1 control) and from any byte: the output is one
// quoted line of well-formed UTF-8 with no C0 or C1 control, DEL or
// separator, it reads back to the input, and an input that needs no escape
// is shown as it is.
TEST(QuotedText, AnyBytesGiveOneCleanLineThatReadsBack) {
    const uint32_t seed = 20240611;
    std::mt19937 rng(seed);
    const std::string pieces[] = {
        "a", "Z", " ", ".", "/", "\n", "\r", "\t", "\"", "\\", std::string(1, '\0'), "\x1b", "\x7f",
        "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e", "\xc2\xa0", "\xc2\x85", "\xc2\x9b", "\xc2\x9f",
        "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80", "\xe2", "\xf0\x9d", "\xc2", "\xed", "\xf4", "\x80", "\xbf",
        "\xa8", "\x9b", "\xc0", "\xff",
    };
    constexpr size_t kPieces = sizeof pieces / sizeof pieces[0];
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        const int count = static_cast<int>(rng() % 9);
        for (int k = 0; k < count; ++k)
            text += rng() % 4 == 0 ? std::string(1, static_cast<char>(rng() & 0xff)) : pieces[rng() % kPieces];
        SCOPED_TRACE("seed " + std::to_string(seed) + ", string " + std::to_string(n) + ": " + hexOf(text));

        const std::string q = quoted(text);
        bool readable = false;
        EXPECT_EQ(readBack(q, readable), text);
        EXPECT_TRUE(readable) << q;
        for (size_t i = 0; i < q.size();) {
            const size_t length = wellFormedLength(q, i);
            ASSERT_NE(length, 0u) << "byte " << i << " of " << q;
            const std::string character = q.substr(i, length);
            const auto first = static_cast<uint8_t>(character[0]);
            EXPECT_FALSE(first < 0x20 || first == 0x7f) << q;
            EXPECT_FALSE(first == 0xc2 && static_cast<uint8_t>(character[1]) <= 0x9f) << q;
            EXPECT_FALSE(character == "\xe2\x80\xa8" || character == "\xe2\x80\xa9") << q;
            i += length;
        }

        bool plain = true;
        for (size_t i = 0; plain && i < text.size();) {
            const size_t length = wellFormedLength(text, i);
            const std::string character = text.substr(i, length);
            const auto first = static_cast<uint8_t>(text[i]);
            plain = length != 0 && first >= 0x20 && first != 0x7f && first != '"' && first != '\\' &&
                    !(first == 0xc2 && static_cast<uint8_t>(text[i + 1]) <= 0x9f) && character != "\xe2\x80\xa8" &&
                    character != "\xe2\x80\xa9";
            i += length;
        }
        if (plain) {
            EXPECT_EQ(q, "\"" + text + "\"");
        }
    }
}

}  // namespace

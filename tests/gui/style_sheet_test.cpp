// The style-sheet parser, its tokenizer and number readers on their own.
#include <gtest/gtest.h>

#include "host/factory_gui/memory_resource_stream.h"
#include "plugin_framework/gui/split_tokens.h"
#include "plugin_framework/gui/style_sheet.h"

namespace {

using Tokens = std::vector<std::string>;

// Collects the tokens into a fresh vector, because splitTokens appends to the one it is given.
Tokens split(const char* text) {
    Tokens out;
    splitTokens(text, out);
    return out;
}

// A comma directly after a token ends it, but a comma that starts a token stays in it (",b"). A
// comma standing alone is its own token. Quotes group blanks and keep the other quote kind inside.
// A quote in mid-word starts a new token. '' gives one empty token, and an unclosed quote runs to
// the end.
TEST(SplitTokens, CommaAndQuoteRules) {
    const struct {
        const char* text;
        Tokens tokens;
    } cases[] = {
        {"  x 'a b' c", {"x", "a b", "c"}},
        {"", {}},
        {"   \t ", {}},
        {"a,b", {"a", "b"}},
        {"a, b", {"a", "b"}},
        {"a ,b", {"a", "b"}},
        {"a , , b", {"a", ",", "b"}},
        {"a,,b", {"a", ",b"}},
        {"'a b',c", {"a b", ",c"}},
        {"'a b', c", {"a b", ",", "c"}},  // a comma after a closing quote is a token
        {"\"say 'hi'\" x", {"say 'hi'", "x"}},
        {"ab\"cd\"", {"ab", "cd"}},
        {"''", {""}},
        {"'unclosed text", {"unclosed text"}},
        {"x 'unclosed", {"x", "unclosed"}},
        {"font-size 18", {"font-size", "18"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.text), c.tokens) << "[" << c.text << "]";
    // The existing entry is kept, and a null text appends nothing.
    Tokens appended{"kept"};
    splitTokens("one", appended);
    EXPECT_EQ(appended, (Tokens{"kept", "one"}));
    splitTokens(nullptr, appended);
    EXPECT_EQ(appended.size(), 2u);
}

// Leading blanks are skipped and reading stops at the first character that is not a digit. A sign
// is accepted, and no digits gives 0. Results saturate at the int32 limits. Base 16 accepts a 0x
// prefix, but "0xg" has no digit after it and reads 0. FFFFFFFF saturates to 2147483647.
TEST(NumberReaders, ThirtyTwoBitLongRules) {
    const struct {
        const char* text;
        int base;
        int32_t value;
    } cases[] = {
        {"  42px", 10, 42},  {"-17", 10, -17},         {"+8", 10, 8},
        {"abc", 10, 0},      {"", 10, 0},              {"2147483647", 10, 2147483647},
        {"2147483648", 10, 2147483647},                {"99999999999999", 10, 2147483647},
        {"-2147483648", 10, INT32_MIN},                {"-2147483649", 10, INT32_MIN},
        {"FF0000", 16, 0xFF0000}, {"0x1f", 16, 31},    {"0xg", 16, 0},
        {"FFFFFFFF", 16, 2147483647},                  {"ff00zz", 16, 0xFF00},
    };
    for (const auto& c : cases) EXPECT_EQ(parseLong32(c.text, c.base), c.value) << c.text;
    EXPECT_EQ(parseDecimal(" 300 "), 300);
}

// The number is read as 0xRRGGBB with red and blue swapped and alpha forced to FF. For example,
// #123456 becomes 0xFF563412. "255" is read as decimal 0x0000FF, which is blue, so it lands in the
// high byte. Text that does not parse reads as 0 and gives opaque black.
TEST(ColourWords, RgbBecomesAbgrWithOpaqueAlpha) {
    const struct {
        const char* token;
        uint32_t word;
    } cases[] = {
        {"#FF0000", 0xFF0000FFu}, {"#123456", 0xFF563412u}, {"0", 0xFF000000u},
        {"#FFFFFFFF", 0xFFFFFFFFu},  // saturated at 0x7FFFFFFF first
        {"255", 0xFFFF0000u},  // decimal 0x0000FF: blue
        {"nonsense", 0xFF000000u},
    };
    for (const auto& c : cases) EXPECT_EQ(colourWord(c.token), c.word) << c.token;
}

StyleSheet parsed(const std::string& text) {
    StyleSheet sheet;
    sheet.parseText(text.data(), text.size());
    return sheet;
}

// Category names are stored in lower case, and categoryFor matches them in any case. Lines apply
// in order: in Title, GDI_pixelHeight after font-size keeps 20, while in Swapped font-size comes
// later and resets the height to 18. The lower-case font_category line, the unknown key and the
// bare font-size are ignored, leaving two categories. A category without a family gets Verdana and
// white text.
TEST(StyleSheetParse, KeysSizesAndDefaults) {
    const StyleSheet sheet = parsed(
        "FONT_CATEGORY Title\n"
        "font-size 18\n"
        "GDI_pixelHeight 20\n"
        "GDI_pixelWidth 9\n"
        "vst3-vertical-offset -2\n"
        "background-color #00FF00\n"
        "text-decoration underline\n"
        "FONT_CATEGORY Swapped\n"
        "GDI_pixelHeight 20\n"
        "font-size 18\n"
        "font-family 'Segoe UI' Arial\n"
        "font_category notACategory\n"
        "unknown-key 5\n"
        "font-size\n");
    ASSERT_EQ(sheet.categories.size(), 2u);
    const FontCategory& title = sheet.categoryFor("title");
    EXPECT_EQ(title.name, "title");
    EXPECT_EQ(title.fontSize, 18);
    EXPECT_EQ(title.pixelHeight, 20);
    EXPECT_EQ(title.pixelWidth, 9);
    EXPECT_EQ(title.verticalOffset, -2);
    EXPECT_EQ(title.backgroundColor, 0xFF00FF00u);
    EXPECT_EQ(title.fontColor, 0xFFFFFFFFu);  // a category without font-color
    EXPECT_EQ(title.flags, FontCategory::FLAG_UNDERLINE);
    EXPECT_EQ(title.families, (std::vector<std::string>{"Verdana"}));
    const FontCategory& swapped = sheet.categoryFor("SWAPPED");
    EXPECT_EQ(swapped.pixelHeight, 18);  // font-size sets the pixel height too
    EXPECT_EQ(swapped.families, (std::vector<std::string>{"Segoe UI", "Arial"}));
    // An unknown name returns the sheet's own default category: Arial, size 12, black.
    const FontCategory& missing = sheet.categoryFor("nothing");
    EXPECT_EQ(&missing, &sheet.defaultCategory);
    EXPECT_EQ(missing.families, (std::vector<std::string>{"Arial"}));
    EXPECT_EQ(missing.fontSize, 12);
    EXPECT_EQ(missing.fontColor, 0xFF000000u);
}

// Flags are only ever ORed in: bold then light sets both. Numeric weights give light at 250, bold
// at 600 and nothing at 400 or 0. Words match in any case. A later "left" adds nothing and cannot
// clear an earlier right.
TEST(StyleSheetParse, WeightsAndAlignmentOnlyAccumulate) {
    const struct {
        const char* lines;
        int32_t flags;
    } cases[] = {
        {"font-weight bold\nfont-weight light", FontCategory::FLAG_BOLD | FontCategory::FLAG_LIGHT},
        {"font-weight 250", FontCategory::FLAG_LIGHT},
        {"font-weight 600", FontCategory::FLAG_BOLD},
        {"font-weight 400", 0},
        {"font-weight normal", 0},
        {"font-weight 0", 0},
        {"font-weight Light", FontCategory::FLAG_LIGHT},
        {"text-align Center", FontCategory::FLAG_CENTRED},
        {"text-align right\ntext-align left", FontCategory::FLAG_RIGHT},
    };
    for (const auto& c : cases) {
        const StyleSheet sheet = parsed(std::string("FONT_CATEGORY c\n") + c.lines);
        EXPECT_EQ(sheet.categoryFor("c").flags, c.flags) << c.lines;
    }
}

TEST(StyleSheetParse, CrLfLinesParseAsLfLines) {
    const std::string lf = "FONT_CATEGORY a\nfont-family Tahoma\nfont-color #102030\nFONT_CATEGORY b\nfont-size 9";
    std::string crlf;
    // Every \n becomes \r\n and a trailing \r\n is added, so the family must come back as "Tahoma"
    // with no stray \r.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const StyleSheet x = parsed(lf), y = parsed(crlf + "\r\n");
    ASSERT_EQ(x.categories.size(), 2u);
    ASSERT_EQ(y.categories.size(), 2u);
    EXPECT_EQ(y.categoryFor("a").families, (std::vector<std::string>{"Tahoma"}));
    EXPECT_EQ(y.categoryFor("a").fontColor, x.categoryFor("a").fontColor);
    EXPECT_EQ(y.categoryFor("b").fontSize, 9);
}

// The reported size cuts the text. One byte short drops the final 0, giving 3. 15 bytes is exactly
// "FONT_CATEGORY a", so the category keeps its default 12. A zero, negative, huge or overlong size
// yields no category, and the stream is released in every case.
TEST(StyleSheetParse, StreamsAreReadOnlyAsFarAsTheirSize) {
    standin::ObjectLedger ledger;
    const std::string text = "FONT_CATEGORY a\nfont-size 30";
    const struct {
        int64_t reported;
        int32_t size;  // of category a, or -1 when there is none
    } cases[] = {
        {static_cast<int64_t>(text.size()), 30},
        {static_cast<int64_t>(text.size()) - 1, 3},  // the last digit is not read
        {15, 12},                                    // the category line only
        {0, -1},
        {-1, -1},
        {int64_t(1) << 40, -1},
        {static_cast<int64_t>(text.size()) + 10, -1},  // a read past the stream fails
    };
    for (const auto& c : cases) {
        StyleSheet sheet;
        sheet.parse(new standin::MemoryResourceStream(&ledger, text, c.reported));
        EXPECT_EQ(ledger.live, 0);  // the stream is released
        if (c.size < 0) {
            EXPECT_TRUE(sheet.categories.empty()) << c.reported;
        } else {
            ASSERT_EQ(sheet.categories.size(), 1u) << c.reported;
            EXPECT_EQ(sheet.categories.front().fontSize, c.size) << c.reported;
        }
    }
}

}  // namespace

// Choice lists: iteration, counts, lookups and the wide number reader.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "plugin_framework/gui/choice_list.h"

namespace {

// One decoded choice-list entry: its position, its numeric value and its text. The equality
// operator lets EXPECT_EQ compare whole vectors of items. The stream operator below makes a
// failing comparison print each item.
struct Item {
    int32_t index;
    int32_t value;
    std::string text;
    bool operator==(const Item& o) const { return index == o.index && value == o.value && text == o.text; }
};

// Prints an item as index:value:text, so a mismatch shows which field differs.
std::ostream& operator<<(std::ostream& os, const Item& i) { return os << i.index << ":" << i.value << ":" << i.text; }

// Each 16-bit unit is cut to a char, so only ASCII item text compares as written; wide blanks are
// expected to be trimmed before this point.
std::string narrow(const WString16& w) {
    std::string s;
    for (WChar16 c : w) s.push_back(static_cast<char>(c));
    return s;
}

// Walks from first() until atEnd(), copying every item. The limit stops the walk after 64 items,
// so an iterator that never ends fails the comparison instead of hanging the test.
std::vector<Item> items(const WString16& text, size_t limit = 64) {
    ChoiceListIterator it(text);
    std::vector<Item> out;
    for (it.first(); !it.atEnd() && out.size() < limit; it.next()) out.push_back({it.index(), it.value(), narrow(it.itemText())});
    return out;
}

// An item without "=" takes the previous value plus one. In "a=5,b,c=1,d", b is 6 and d is 2, and
// after INT32_MAX the next value wraps to INT32_MIN. A trailing comma adds no item, but a leading
// or doubled one adds an empty item. The count can differ from the items walked: "range 5,2" walks
// none yet counts 4.
TEST(ChoiceList, ItemsValuesAndCounts) {
    const struct {
        WString16 text;
        std::vector<Item> items;
        int32_t count;
    } cases[] = {
        {W16("a,b,c"), {{0, 0, "a"}, {1, 1, "b"}, {2, 2, "c"}}, 3},
        {W16("a=5,b,c=1,d"), {{0, 5, "a"}, {1, 6, "b"}, {2, 1, "c"}, {3, 2, "d"}}, 4},
        {W16(" Low = 2 , High "), {{0, 2, "Low"}, {1, 3, "High"}}, 2},
        {W16("x=abc"), {{0, 0, "x"}}, 1},
        {W16("x=-7,y"), {{0, -7, "x"}, {1, -6, "y"}}, 2},
        {W16("a=2147483647,b"), {{0, INT32_MAX, "a"}, {1, INT32_MIN, "b"}}, 2},  // 32-bit wrap
        {W16("a=99999999999"), {{0, INT32_MAX, "a"}}, 1},
        {W16(""), {}, 0},
        {W16("q"), {{0, 0, "q"}}, 1},
        {W16(","), {{0, 0, ""}}, 1},
        {W16(",a"), {{0, 0, ""}, {1, 1, "a"}}, 2},
        {W16("a,b,"), {{0, 0, "a"}, {1, 1, "b"}}, 2},
        {W16("a,,b"), {{0, 0, "a"}, {1, 1, ""}, {2, 2, "b"}}, 3},
        {W16("  ,\t"), {{0, 0, ""}, {1, 1, ""}}, 2},
        {W16("a\x3000,b"), {{0, 0, "a"}, {1, 1, "b"}}, 2},  // a wide blank is trimmed
        {W16("Range 0,3"), {{0, 0, "Range 0"}, {1, 1, "3"}}, 2},  // "range" is case-sensitive
        {W16("range 0,3"), {{0, 0, "0"}, {1, 1, "1"}, {2, 2, "2"}, {3, 3, "3"}}, 4},
        {W16("range:-2,-1"), {{0, -2, "-2"}, {1, -1, "-1"}}, 2},
        {W16("range 5,2"), {}, 4},  // no item, though the count is |2 - 5| + 1
        {W16("range 7"), {{0, 7, "7"}}, 1},  // no comma: lo = hi
        {W16("ranger,x"), {{0, 0, "0"}}, 1},  // read as a range: lo from ",x" is 0, hi from "x" is 0
        {W16("range "), {{0, 0, "0"}}, 1},
        {W16("range 2147483646,2147483647"), {{0, 2147483646, "2147483646"}, {1, INT32_MAX, "2147483647"}}, 2},
        {W16("range -2147483648,-2147483648"), {{0, INT32_MIN, "-2147483648"}}, 1},
    };
    // count() is read from a fresh iterator, so the walk done by items() cannot affect it.
    for (const auto& c : cases) {
        EXPECT_EQ(items(c.text), c.items) << narrow(c.text);
        ChoiceListIterator it(c.text);
        EXPECT_EQ(it.count(), c.count) << narrow(c.text);
    }
    // Range counts saturate at INT32_MAX. For example, 0..INT32_MAX holds 2^31 values, one more
    // than the result.
    EXPECT_EQ(ChoiceListIterator(W16("range 0,2147483647")).count(), INT32_MAX);
    EXPECT_EQ(ChoiceListIterator(W16("range -2147483648,2147483647")).count(), INT32_MAX);
}

// Exactly "range" (five units) throws std::out_of_range when constructed. The shorter prefixes are
// read as plain lists, not ranges.
TEST(ChoiceList, ShortRangeTextThrowsOutOfRange) {
    for (const WString16& text : {WString16(W16("range")), WString16(W16("rang")), WString16(W16("ra"))}) {
        if (text.size() == 5) EXPECT_THROW(ChoiceListIterator{text}, std::out_of_range);
        else EXPECT_FALSE(ChoiceListIterator(text).isRange());
    }
}

// A successful find leaves the iterator on the matching item, so index(), itemText() and next()
// continue from there. A failed find leaves it at the end. findIndex(1) lands on b, whose value is
// 5 + 1 = 6.
TEST(ChoiceList, FindValueAndIndexStayOnTheItem) {
    ChoiceListIterator it(W16("a=5,b,c=1,d"));
    ASSERT_TRUE(it.findValue(1));
    EXPECT_EQ(it.index(), 2);
    EXPECT_EQ(narrow(it.itemText()), "c");
    it.next();
    EXPECT_EQ(narrow(it.itemText()), "d");
    EXPECT_FALSE(it.findValue(3));
    EXPECT_TRUE(it.atEnd());
    ASSERT_TRUE(it.findIndex(1));
    EXPECT_EQ(it.value(), 6);
    EXPECT_FALSE(it.findIndex(4));
    EXPECT_FALSE(it.findIndex(-1));

    // INT32_MAX sits at index 2 (2147483647 - 2147483645). INT32_MIN is never reached because the
    // walk stops at the top.
    ChoiceListIterator top(W16("range 2147483645,2147483647"));
    EXPECT_TRUE(top.findValue(INT32_MAX));
    EXPECT_EQ(top.index(), 2);
    EXPECT_FALSE(top.findValue(INT32_MIN));  // ends instead of wrapping round
    EXPECT_FALSE(top.findIndex(3));
}

// Lookups in ranges of billions of items answer at once, and indexes stay
// 32-bit: a range yields at most the items of indexes 0 .. INT32_MAX.
TEST(ChoiceList, WideRangesAnswerAtOnce) {
    // Each case gives the value sought, whether it is found, and the index afterwards, which is -1
    // on a miss.
    const struct {
        const char* text;
        int32_t value;
        bool found;
        int32_t index;
    } cases[] = {
        {"range 0,2147483647", INT32_MAX, true, INT32_MAX},
        {"range 0,2147483647", -1, false, -1},
        {"range -2147483648,2147483647", INT32_MIN, true, 0},
        {"range -2147483648,2147483647", -1, true, INT32_MAX},
        {"range -2147483648,2147483647", 0, false, -1},  // past index INT32_MAX
        {"range -2147483648,2147483647", INT32_MAX, false, -1},
        {"range 2147483647,-2147483648", 0, false, -1},
    };
    // Widens the text one char per unit. It then checks that isValidChoiceValue agrees with
    // findValue, and for each hit that the item text is the decimal value and that findIndex leads
    // back to it.
    for (const auto& c : cases) {
        const WString16 text(c.text, c.text + std::char_traits<char>::length(c.text));
        ChoiceListIterator it(text);
        EXPECT_EQ(it.findValue(c.value), c.found) << c.text << " " << c.value;
        EXPECT_EQ(it.index(), c.index) << c.text << " " << c.value;
        EXPECT_EQ(isValidChoiceValue(text, c.value), c.found) << c.text << " " << c.value;
        if (!c.found) continue;
        EXPECT_EQ(narrow(it.itemText()), std::to_string(c.value));
        ASSERT_TRUE(it.findIndex(c.index));
        EXPECT_EQ(it.value(), c.value);
    }
    // In the full range, value -1 sits at index INT32_MAX (-1 - INT32_MIN = 2^31 - 1) and is the
    // last reachable item. Calling next() again stays at the end.
    ChoiceListIterator full(W16("range -2147483648,2147483647"));
    ASSERT_TRUE(full.findIndex(INT32_MAX));
    full.next();  // the last item: the walk ends, no index wraps round
    EXPECT_TRUE(full.atEnd());
    full.next();
    EXPECT_TRUE(full.atEnd());
    EXPECT_FALSE(full.findIndex(-1));
    EXPECT_EQ(validChoiceValueOrFirst(W16("range -2147483648,2147483647"), 0), INT32_MIN);
}

// Text such as "range", which throws in the constructor, must still give false and 0 here. An
// invalid value falls back to the first value: 9 in "a=5,b" gives 5, while empty text and "range
// 5,2" give 0.
TEST(ChoiceList, FreeHelpersNeverThrow) {
    const struct {
        WString16 text;
        int32_t v;
        bool valid;
        int32_t orFirst;
    } cases[] = {
        {W16("a=5,b"), 9, false, 5}, {W16("a=5,b"), 6, true, 6},  {W16(""), 3, false, 0},
        {W16("range"), 0, false, 0}, {W16("range 3,4"), 4, true, 4}, {W16("range 3,4"), 2, false, 3},
        {W16("range 5,2"), 5, false, 0}, {W16("x"), 0, true, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidChoiceValue(c.text, c.v), c.valid) << narrow(c.text) << " " << c.v;
        EXPECT_EQ(validChoiceValueOrFirst(c.text, c.v), c.orFirst) << narrow(c.text) << " " << c.v;
    }
}

// Reading skips leading blanks (including wide ones), takes a sign, and stops at the first
// non-digit, a non-ASCII digit or an embedded NUL. Overflow clamps to INT32_MAX or INT32_MIN, and
// base 16 accepts a 0x prefix.
TEST(ParseWideInt, WindowsLongRules) {
    const struct {
        WString16 text;
        int base;
        int32_t value;
    } cases[] = {
        {W16(" \t42x"), 10, 42},         {W16("-17"), 10, -17},           {W16("+8"), 10, 8},
        {W16(""), 10, 0},                {W16("abc"), 10, 0},             {W16("2147483648"), 10, INT32_MAX},
        {W16("-2147483649"), 10, INT32_MIN}, {W16("99999999999999999999"), 10, INT32_MAX},
        {W16("\x3000" "12"), 10, 12},      {W16("\x00A0-3"), 10, -3},        {W16("1\x0661"), 10, 1},
        {W16("0x1F"), 16, 31},           {W16("ff"), 16, 255},            {W16("777"), 8, 511},
        {WString16(W16("5\0" "9"), 3), 10, 5},
    };
    for (const auto& c : cases) EXPECT_EQ(parseWideInt(c.text, c.base), c.value) << narrow(c.text);
}

}  // namespace

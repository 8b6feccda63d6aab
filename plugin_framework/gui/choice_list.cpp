/*
 * Parses choice-list text into an iterator that walks either a numeric range or a comma-separated
 * item list, tracking the index, a 64-bit value and the item text. The constructor picks the mode
 * and, for a range, stores lo in cursor_ and hi in rangeHigh_; for an item list cursor_ is instead
 * the offset where the next item starts. restart and first rewind, next advances one item, and
 * findValue and findIndex either seek a range at once or walk the list from its start. The two
 * free helpers wrap the iterator and turn any std::exception into false or 0.
 */
#include "plugin_framework/gui/choice_list.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "plugin_framework/gui/split_tokens.h"

bool isWideBlank(WChar16 c) {
    const uint32_t u = static_cast<uint16_t>(c);
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
           u == 0x3000;
}

int32_t parseWideInt(const WString16& text, int base) {
    // Narrowed for the one 32-bit reader: ASCII stays, wide blanks become a
    // space, anything else a character that stops the number.
    std::string narrow;
    narrow.reserve(text.size());
    for (const WChar16 c : text) {
        const uint32_t u = static_cast<uint16_t>(c);
        // An embedded zero character ends the text, as it would a C string.
        if (u == 0) break;
        narrow.push_back(u < 0x80 ? static_cast<char>(u) : isWideBlank(c) ? ' ' : '\x7F');
    }
    return parseLong32(narrow.c_str(), base);
}

ChoiceListIterator::ChoiceListIterator(const WString16& listText)
    : listText_(listText), index_(-1), value_(-1), isRange_(false), cursor_(0), rangeHigh_(0) {
    static const WString16 rangeWord = W16("range");
    // Case-sensitive prefix test; for "range 0,3", substr(6) leaves "0,3", so lo is 0 and hi is 3.
    isRange_ = listText_.compare(0, 5, rangeWord) == 0;
    if (isRange_) {
        const WString16 bounds = listText_.substr(6);  // throws below six characters
        cursor_ = parseWideInt(bounds, 10);
        const size_t comma = bounds.find(WChar16(','));
        // Without a comma hi is parsed from the same text as lo, so "range 5" holds the single
        // item 5.
        rangeHigh_ = parseWideInt(comma == WString16::npos ? bounds : bounds.substr(comma + 1), 10);
    }
}

void ChoiceListIterator::restart() {
    if (isRange_) {
        // One below lo, so the increment in next lands on lo; the 64-bit sum stays exact for lo =
        // INT32_MIN.
        value_ = int64_t(cursor_) - 1;
    } else {
        cursor_ = 0;
        value_ = -1;
    }
    index_ = -1;
}

void ChoiceListIterator::first() {
    restart();
    next();
}

void ChoiceListIterator::next() {
    if (isRange_) {
        ++value_;
        setRangeText();
        // For "range 0,3", values 0 to 3 get indexes 0 to 3, and value 4 ends the walk.
        index_ = value_ > rangeLast() ? -1 : index_ + 1;
        return;
    }
    ++index_;
    // An item list: values wrap as 32-bit integers.
    value_ = static_cast<int32_t>(static_cast<uint32_t>(value_) + 1u);
    const size_t length = listText_.size();
    const size_t from = static_cast<size_t>(cursor_);
    size_t c = listText_.find(WChar16(','), from);
    // No comma left: the item runs to the end of the text, unless cursor_ already stands at or
    // past it, which ends the list; so a trailing comma yields no empty last item.
    if (c == WString16::npos) {
        c = length;
        if (from >= length) {
            index_ = -1;
            return;
        }
    }
    itemText_ = listText_.substr(from, c - from);
    const size_t equals = itemText_.find(WChar16('='));
    if (equals != WString16::npos) {
        // An "=value" resets the running value, so later items count on from it: "a=5,b" gives a 5
        // and b 6.
        value_ = parseWideInt(itemText_.substr(equals + 1), 10);
        itemText_.resize(equals);
    }
    // Past the comma; after the last item c equals the length, so cursor_ becomes length + 1 and
    // the next call ends.
    cursor_ = static_cast<int32_t>(c + 1);
    size_t b = 0, e = itemText_.size();
    while (b < e && isWideBlank(itemText_[b])) ++b;
    while (e > b && isWideBlank(itemText_[e - 1])) --e;
    itemText_ = itemText_.substr(b, e - b);
}

int64_t ChoiceListIterator::rangeLast() const {
    // Caps the last value so that its index, value minus lo, fits in 32 bits.
    return std::min<int64_t>(rangeHigh_, int64_t(cursor_) + INT32_MAX);
}

void ChoiceListIterator::setRangeText() {
    itemText_.clear();
    for (const char c : std::to_string(value_)) itemText_.push_back(static_cast<WChar16>(c));
}

bool ChoiceListIterator::seekRange(int64_t v) {
    const int64_t lo = cursor_, last = rangeLast();
    const bool found = v >= lo && v <= last;
    // Where a walk from the start would stop: on v, or one past the end.
    value_ = found ? v : last >= lo ? last + 1 : lo;
    index_ = found ? static_cast<int32_t>(v - lo) : -1;
    setRangeText();
    return found;
}

bool ChoiceListIterator::findValue(int32_t v) {
    if (isRange_) return seekRange(v);
    restart();
    for (next(); index_ != -1; next())
        if (value_ == int64_t(v)) return true;
    return false;
}

bool ChoiceListIterator::findIndex(int32_t i) {
    // A negative index maps to one past the last item, so the seek fails.
    if (isRange_) return seekRange(i >= 0 ? int64_t(cursor_) + i : int64_t(rangeLast()) + 1);
    restart();
    for (next(); index_ != -1; next())
        if (index_ == i) return true;
    return false;
}

int32_t ChoiceListIterator::count() const {
    if (isRange_) {
        const int64_t lo = cursor_, hi = rangeHigh_;
        const int64_t n = (hi >= lo ? hi - lo : lo - hi) + 1;
        return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    }
    // An item starts at 0 and after every comma that is not the last character.
    const size_t length = listText_.size();
    if (length == 0) return 0;
    int32_t n = 1;
    // "a,b," counts 2, while ",a" and "a,,b" count 2 and 3, the empty items included.
    for (size_t p = 0; p + 1 < length; ++p)
        if (listText_[p] == WChar16(',')) ++n;
    return n;
}

bool isValidChoiceValue(const WString16& listText, int32_t v) {
    try {
        ChoiceListIterator it(listText);
        return it.findValue(v);
    } catch (const std::exception&) {
        return false;
    }
}

int32_t validChoiceValueOrFirst(const WString16& listText, int32_t v) {
    try {
        ChoiceListIterator it(listText);
        if (it.findValue(v)) return v;
        it.first();
        // An empty list yields no first item and answers 0.
        return it.atEnd() ? 0 : it.value();
    } catch (const std::exception&) {
        return 0;
    }
}

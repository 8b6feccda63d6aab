#pragma once
// Lists of enumerated choices in UTF-16 text: "range" plus one separator and
// "lo,hi" (the integers lo to hi), or comma-separated names, each optionally
// "=value" (an item without a value takes the previous value + 1; the first
// one 0).
#include <cstdint>

#include "plugin_framework/wire/wide_text.h"

class ChoiceListIterator {
public:
    // A range text shorter than six characters ("range" and its separator)
    // throws std::out_of_range.
    explicit ChoiceListIterator(const WString16& listText);

    void first();
    void next();
    // Stop where a walk from the start would: on the first item found, else
    // at the end. A range answers at once, however many items it holds.
    bool findValue(int32_t v);
    bool findIndex(int32_t i);
    // The number of items an iteration yields; a range counts |hi - lo| + 1
    // (saturated), also when hi < lo and no item is yielded. A range yields
    // lo .. hi, but at most up to index INT32_MAX: lo .. lo + INT32_MAX.
    int32_t count() const;

    bool atEnd() const { return index_ == -1; }
    int32_t index() const { return index_; }
    int32_t value() const { return static_cast<int32_t>(value_); }
    const WString16& itemText() const { return itemText_; }
    bool isRange() const { return isRange_; }

private:
    void restart();
    // A range's last item: hi, or the last one an index reaches.
    int64_t rangeLast() const;
    void setRangeText();
    // Stands on the range item of value v (true), or at the end.
    bool seekRange(int64_t v);

    WString16 listText_;
    int32_t index_;
    int64_t value_;  // 64 bits: a range ending at INT32_MAX ends
    WString16 itemText_;
    bool isRange_;
    int32_t cursor_;  // range: lo; item list: where the next item starts
    int32_t rangeHigh_;
};

// Whether v is the value of an item of listText; false for a malformed text.
bool isValidChoiceValue(const WString16& listText, int32_t v);
// v when it is a value of listText, else the first item's value, else 0.
int32_t validChoiceValueOrFirst(const WString16& listText, int32_t v);

// The platform's wide string-to-long conversion with a 32-bit long (see
// parseLong32): leading blanks skipped (wide classification), stops at the
// first character that is not an ASCII digit of the base.
int32_t parseWideInt(const WString16& text, int base);
// White space by wide-character classification.
bool isWideBlank(WChar16 c);

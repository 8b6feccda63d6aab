// The choice-list iterator and the wide number reader on arbitrary UTF-16
// list texts.
//
// Input: bytes 0-3 are a value to look up (little-endian); the rest is UTF-16
// text as wide_input.h reads it, so the dictionary (choice_list.dict)
// reaches the iterator as text.
//
// Rules checked: only a "range" text too short for its bounds throws, and
// the free helpers never do; an iteration yields count() items with indexes
// 0, 1, 2 ...; a range yields its bounds' integers, each item's text its
// decimal value; an item text holds no comma or "=" and no blank at either
// end; findValue finds every yielded value (on its first item) and nothing
// else, findIndex every index, and both stay on the item they found, as a
// walk with next() would; lookups answer at once however wide a range is;
// the number reader equals the C library's 64-bit reader saturated to 32
// bits on ASCII text.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/replay_main.h"
#include "fuzz/wide_input.h"
#include "plugin_framework/gui/choice_list.h"

#define FUZZ_TARGET_NAME "choice_list_fuzz"
#include "fuzz/fuzz_require.h"

namespace {

struct Item {
    int32_t index;
    int32_t value;
    WString16 text;
};

// Walks are cut here: a range may hold 2^31 items.
constexpr size_t kWalkLimit = 100;

std::vector<Item> walk(ChoiceListIterator& it) {
    std::vector<Item> items;
    for (it.first(); !it.atEnd() && items.size() < kWalkLimit; it.next())
        items.push_back({it.index(), it.value(), it.itemText()});
    return items;
}

WString16 decimal(int64_t v) {
    WString16 out;
    for (char c : std::to_string(v)) out.push_back(static_cast<WChar16>(c));
    return out;
}

int32_t referenceLong32(const std::string& text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

void checkNumberReader(const WString16& text) {
    std::string ascii;
    for (WChar16 c : text) {
        if (static_cast<uint16_t>(c) >= 0x80) return;
        if (c == 0) break;
        ascii.push_back(static_cast<char>(c));
    }
    require(parseWideInt(text, 10) == referenceLong32(ascii));
}

// The item after the one the iterator stands on is the walk's next one.
void checkNext(ChoiceListIterator& it, const std::vector<Item>& items, bool complete) {
    const size_t next = static_cast<size_t>(it.index()) + 1;
    it.next();
    if (next < items.size()) {
        require(it.index() == items[next].index && it.value() == items[next].value && it.itemText() == items[next].text);
    } else if (complete) {
        require(it.atEnd());
    }
}

void checkLookups(const WString16& text, ChoiceListIterator& it, const std::vector<Item>& items, bool complete,
                  int32_t probe) {
    // Yielded values and indexes are found, a value on its first item (the
    // first and last items of long lists).
    for (size_t i = 0; i < items.size(); ++i) {
        if (i >= 4 && i + 1 < items.size()) continue;
        const Item& item = items[i];
        require(it.findIndex(item.index));
        require(it.index() == item.index && it.value() == item.value && it.itemText() == item.text);
        checkNext(it, items, complete);
        require(it.findValue(item.value));
        require(it.value() == item.value && it.index() <= item.index);
        require(items[static_cast<size_t>(it.index())].value == item.value);
        require(it.itemText() == items[static_cast<size_t>(it.index())].text);
        checkNext(it, items, complete);
    }
    if (!items.empty()) {
        require(isValidChoiceValue(text, items.back().value));
        require(validChoiceValueOrFirst(text, items.back().value) == items.back().value);
    }
    // Values the walk may not have reached; the first item's value stands in
    // for one the list lacks.
    const int32_t lookups[] = {probe, INT32_MIN, INT32_MAX, 0};
    for (int32_t v : lookups) {
        const bool found = it.findValue(v);
        if (v == probe) require(found == isValidChoiceValue(text, v));
        if (it.isRange() && !items.empty()) {
            // A range holds count() integers from its low bound (one more
            // when the count saturates: indexes run up to INT32_MAX).
            const int64_t offset = int64_t(v) - items[0].value, count = it.count();
            if (found) {
                require(offset >= 0 && (offset < count || (count == INT32_MAX && offset == INT32_MAX)));
                require(it.index() == offset && it.itemText() == decimal(v));
            } else {
                require(offset < 0 || offset >= count);
            }
        }
        if (found) {
            require(it.value() == v && !it.atEnd());
            if (v == probe) require(validChoiceValueOrFirst(text, v) == v);
            if (complete) {
                bool listed = false;
                for (const Item& item : items) listed = listed || item.value == v;
                require(listed);
            }
            checkNext(it, items, complete);
        } else {
            require(it.atEnd());
            if (v == probe) require(validChoiceValueOrFirst(text, v) == (items.empty() ? 0 : items[0].value));
            for (const Item& item : items) require(item.value != v);
        }
    }
    if (complete) {
        require(!it.findIndex(static_cast<int32_t>(items.size())));
        require(it.atEnd());
    }
    require(!it.findIndex(-1) && it.atEnd());
    // Index INT32_MAX exists only in a range of more than INT32_MAX items.
    if (it.findIndex(INT32_MAX))
        require(it.isRange() && it.count() == INT32_MAX && !items.empty() &&
                it.value() == int64_t(items[0].value) + INT32_MAX);
    else
        require(it.atEnd());
}

void checkRange(const ChoiceListIterator& it, const std::vector<Item>& items, bool complete) {
    if (items.empty()) return;
    const int64_t lo = items[0].value;
    for (const Item& item : items) {
        require(item.value == lo + item.index);
        require(item.text == decimal(item.value));
    }
    if (complete) {
        // The walk ended one past the high bound, at the count.
        require(static_cast<int32_t>(items.size()) == it.count());
    } else {
        require(it.count() > static_cast<int32_t>(kWalkLimit) - 1);
    }
}

void checkItemList(const ChoiceListIterator& it, const std::vector<Item>& items, bool complete) {
    if (complete) require(static_cast<int32_t>(items.size()) == it.count());
    for (const Item& item : items) {
        require(item.text.find(WChar16(',')) == WString16::npos);
        require(item.text.find(WChar16('=')) == WString16::npos);
        if (!item.text.empty()) require(!isWideBlank(item.text.front()) && !isWideBlank(item.text.back()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput::set(data, size);
    if (size < 4) return 0;
    const int32_t probe = static_cast<int32_t>(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                               uint32_t(data[3]) << 24);
    const WString16 text = wideTextOf(data + 4, size - 4);
    checkNumberReader(text);

    const bool range = text.compare(0, 5, W16("range")) == 0;
    try {
        ChoiceListIterator it(text);
        require(it.isRange() == range);
        std::vector<Item> items = walk(it);
        const bool complete = it.atEnd();
        for (size_t i = 0; i < items.size(); ++i) require(items[i].index == static_cast<int32_t>(i));
        if (range) checkRange(it, items, complete);
        else checkItemList(it, items, complete);
        checkLookups(text, it, items, complete, probe);
    } catch (const std::out_of_range&) {
        require(range && text.size() < 6);
        require(!isValidChoiceValue(text, probe) && validChoiceValueOrFirst(text, probe) == 0);
    }
    return 0;
}

#if !defined(QSM_LIBFUZZER)
int main(int argc, char** argv) { return replayMain(argc, argv); }
#endif

#pragma once
// The one reading of a pin's value text, for both plug-in families: a
// default text in a module description, a value a test or a patch file sets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// One entry of a list text: what it shows and the value it stores (the
// number after "=", else its position from 0).
struct ListEntry {
    std::string text;
    int value = 0;
};
std::vector<ListEntry> parseListText(const std::string& list);
// The value stored by the entry of `list` shown as `text`, or nothing.
std::optional<int> listEntryValue(const std::string& list, const std::string& text);

enum class ValueTextReading {
    // A value someone sets: the whole text must be the value. A float or
    // audio pin's number (read as a float; empty: 0); an int or list pin's
    // decimal whole number within 32 bits (empty: 0); a bool's "", "0",
    // "false" (0) or "1", "true" (1). Anything else is no value.
    Strict,
    // A default text: blanks around it ignored; a bool's "true"/"True" is 1;
    // a list pin's text that is no number but names an entry of its list
    // text stores that entry's value; otherwise the number the text starts
    // with, 0 when there is none. Always a value.
    Lenient,
};

// The number a value text gives a pin of `datatype` (datatype::*; a list
// pin's entries in `listText`), or nothing. Text and blob pins are no
// numbers: their texts are the caller's to carry.
std::optional<double> readValueText(int32_t datatype, const std::string& text, ValueTextReading reading,
                                    const std::string& listText = {});

}  // namespace standin

#pragma once
// Fuzz bytes as UTF-16 text: each byte is one code unit, except that 0xFF
// takes the next two bytes as one raw code unit (low byte first), so a
// dictionary of ASCII words reaches a parser as text and any unit (wide
// blanks, unpaired surrogates) stays reachable.
#include <cstddef>
#include <cstdint>

#include "plugin_framework/wire/wide_text.h"

inline WString16 wideTextOf(const uint8_t* data, size_t size) {
    WString16 text;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 2 < size) {
            text.push_back(static_cast<WChar16>(data[i + 1] | (data[i + 2] << 8)));
            i += 2;
        } else {
            text.push_back(static_cast<WChar16>(data[i]));
        }
    }
    return text;
}

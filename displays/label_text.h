// The texts of the analyser displays' labels: at most 9 characters, as a
// 10-byte buffer holds; a longer formatted text is cut.
#pragma once

#include <cstdio>
#include <cstring>

struct LabelText {
    static constexpr size_t MAX_CHARACTERS = 9;
    char text[MAX_CHARACTERS + 1] = {};

    // One number formatted with a printf format of one conversion.
    LabelText(const char* format, double value) {
        char wide[64];
        std::snprintf(wide, sizeof wide, format, value);
        std::strncpy(text, wide, MAX_CHARACTERS);
        text[MAX_CHARACTERS] = '\0';
    }
    explicit LabelText(const char* plain) {
        std::strncpy(text, plain, MAX_CHARACTERS);
        text[MAX_CHARACTERS] = '\0';
    }
    const char* c_str() const { return text; }
};

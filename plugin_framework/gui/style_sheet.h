#pragma once
// A style sheet: the "FONT_CATEGORY" blocks of a text resource, each a named
// font style (families, flags, sizes, colours). Keys and FONT_CATEGORY are
// matched in exact case; category names are kept in lower case and looked
// up case-insensitively.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "plugin_framework/wire/resource_stream.h"

struct FontCategory {
    static constexpr int32_t FLAG_CENTRED = 0x08;
    static constexpr int32_t FLAG_RIGHT = 0x10;
    static constexpr int32_t FLAG_UNDERLINE = 0x40;
    static constexpr int32_t FLAG_BOLD = 0x80;
    static constexpr int32_t FLAG_LIGHT = 0x100;
    static constexpr int32_t FLAG_ITALIC_STYLE = 0x200;  // the style argument of makeTextStyle; no key sets it

    std::string name;
    std::vector<std::string> families;  // in order of preference; the first is used
    int32_t flags = 0;
    int32_t fontSize = 12;
    int32_t pixelWidth = 8;
    int32_t pixelHeight = 12;
    uint32_t fontColor = 0xFF000000u;  // 0xAABBGGRR
    uint32_t backgroundColor = 0;
    int32_t verticalOffset = 0;
};

// The colour word 0xAABBGGRR of a token: "#RRGGBB" in hex, else decimal;
// a six-digit hex RRGGBB gives 0xFFBBGGRR.
uint32_t colourWord(const std::string& token);

class StyleSheet {
public:
    StyleSheet();

    // Replaces the categories with those the stream holds and releases the
    // stream. A size below 0 or above MAX_SHEET_BYTES, or a failed read,
    // gives an empty sheet.
    void parse(gmpi::IResourceStream* stream);
    // Parses text directly (the lines of a sheet).
    void parseText(const char* text, size_t length);

    // The category named `name` in any case, else defaultCategory.
    const FontCategory& categoryFor(const std::string& name) const;

    static constexpr int64_t MAX_SHEET_BYTES = 16 * 1024 * 1024;

    std::list<FontCategory> categories;  // stable: pointers stay valid while the sheet lives
    FontCategory defaultCategory;
    std::string locator;
};

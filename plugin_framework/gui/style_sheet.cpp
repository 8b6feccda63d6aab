/*
 * Parses style-sheet text line by line into font categories. Each FONT_CATEGORY line opens a new
 * category in a list, and the key lines after it set that category's fields through applyKey until
 * the next one. Lookups fold the name to lower case and fall back to the built-in category named
 * default, with family Arial.
 */
#include "plugin_framework/gui/style_sheet.h"

#include <cctype>

#include "plugin_framework/gui/resource_text.h"
#include "plugin_framework/gui/split_tokens.h"
#include "plugin_framework/wire/result_codes.h"

namespace {

std::string lowerCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

char firstLower(const std::string& s) {
    return s.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
}

// Callers pass at least two tokens. Later lines overwrite earlier values, except families and
// flags, which accumulate.
void applyKey(FontCategory& c, const std::vector<std::string>& tokens) {
    const std::string& key = tokens[0];
    const std::string& v = tokens[1];
    if (key == "font-family") {
        c.families.insert(c.families.end(), tokens.begin() + 1, tokens.end());
    } else if (key == "font-size") {
        // Sets pixelHeight as well, so a GDI_pixelHeight line must come after font-size to take
        // effect.
        c.fontSize = c.pixelHeight = parseDecimal(v);
    } else if (key == "vst3-vertical-offset") {
        c.verticalOffset = parseDecimal(v);
    } else if (key == "GDI_pixelHeight") {
        c.pixelHeight = parseDecimal(v);
    } else if (key == "GDI_pixelWidth") {
        c.pixelWidth = parseDecimal(v);
    } else if (key == "font-color") {
        c.fontColor = colourWord(v);
    } else if (key == "background-color") {
        c.backgroundColor = colourWord(v);
    } else if (key == "font-weight") {
        const char f = firstLower(v);
        if (f == 'b') {
            c.flags |= FontCategory::FLAG_BOLD;
        } else if (f == 'l') {
            c.flags |= FontCategory::FLAG_LIGHT;
        } else {
            // For numeric weights, "200" gives light, "700" gives bold and "400" gives neither. A
            // word such as "normal" parses as 0 and sets nothing. Bold and light can both end up
            // set across lines.
            const int32_t w = parseDecimal(v);
            if (w != 0 && w < 301) c.flags |= FontCategory::FLAG_LIGHT;
            else if (w > 550) c.flags |= FontCategory::FLAG_BOLD;
        }
    } else if (key == "text-align") {
        const char f = firstLower(v);
        if (f == 'r') c.flags |= FontCategory::FLAG_RIGHT;
        else if (f == 'c') c.flags |= FontCategory::FLAG_CENTRED;
    } else if (key == "text-decoration") {
        if (firstLower(v) == 'u') c.flags |= FontCategory::FLAG_UNDERLINE;
    }
}

}  // namespace

uint32_t colourWord(const std::string& token) {
    const bool hex = !token.empty() && token[0] == '#';
    const uint32_t v = static_cast<uint32_t>(parseLong32(token.c_str() + (hex ? 1 : 0), hex ? 16 : 10));
    // Swaps the low and high bytes and forces the top byte to 0xFF: "#102030" parses to 0x102030
    // and gives 0xFF302010.
    return ((v | 0xFFFFFF00u) << 16) | (v >> 16) | (v & 0xFF00u);
}

StyleSheet::StyleSheet() {
    defaultCategory.name = "default";
    defaultCategory.families = {"Arial"};
}

void StyleSheet::parse(gmpi::IResourceStream* stream) {
    categories.clear();
    std::string text;
    if (readResourceText(stream, MAX_SHEET_BYTES, text)) parseText(text.data(), text.size());
}

void StyleSheet::parseText(const char* text, size_t length) {
    categories.clear();
    FontCategory* current = nullptr;
    forEachTokenLine(text, length, [&](const std::vector<std::string>& tokens) {
        // Key lines before the first FONT_CATEGORY, and a FONT_CATEGORY line with no name, are
        // ignored.
        if (tokens[0] == "FONT_CATEGORY" && tokens.size() >= 2) {
            FontCategory fresh;
            fresh.name = lowerCase(tokens[1]);
            fresh.fontColor = 0xFFFFFFFFu;
            categories.push_back(fresh);
            current = &categories.back();
        } else if (current && tokens.size() >= 2) {
            applyKey(*current, tokens);
        }
    });
    // Every parsed category ends up with at least one family, so the first-family lookup always
    // finds a name.
    for (FontCategory& c : categories)
        if (c.families.empty()) c.families.push_back("Verdana");
}

const FontCategory& StyleSheet::categoryFor(const std::string& name) const {
    const std::string wanted = lowerCase(name);
    // When names are duplicated, the first category in the sheet wins.
    for (const FontCategory& c : categories)
        if (c.name == wanted) return c;
    return defaultCategory;
}

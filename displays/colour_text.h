// Colour texts of the analyser displays' colour pins: AARRGGBB in
// hexadecimal, so FF0000FF is opaque blue and a six-digit text has alpha 0.
#pragma once

#include <cstdint>

#include "plugin_framework/wire/draw_records.h"
#include "plugin_framework/wire/wide_text.h"

// The text read as an unsigned 32-bit hexadecimal number, the same on every
// platform: leading white space, an optional sign ('-' negates modulo 2^32),
// an optional 0x or 0X, then hex digits up to the first other character. No
// digits give 0; a value beyond 32 bits gives 0xFFFFFFFF.
uint32_t parseHexColourValue(const WString16& text);

// AARRGGBB to a colour: r, g, b through the sRGB table to linear light,
// a = alpha / 255.
gmpi_gui::DrawColor colourFromArgb(uint32_t argb);

inline gmpi_gui::DrawColor parseColour(const WString16& text) { return colourFromArgb(parseHexColourValue(text)); }

#pragma once
// How a control image is used: the kind of control it shows, the size of one
// animation frame, padding, the handle's rectangle and range, orientation and
// a transparent pixel. Read from a text resource of "key value ..." lines.
#include <cstdint>
#include <string>

#include "plugin_framework/wire/draw_records.h"
#include "plugin_framework/wire/resource_stream.h"

struct ImageMetadata {
    int32_t imageType;      // 0 slider, 1 knob/animated, 2 button, 3 bar graph
    uint32_t frameWidth;
    uint32_t frameHeight;
    float framePadding[4];  // "padding" values 1..4 land in [2], [3], [0], [1]
    int32_t handleRangeEnd;
    int32_t handleRangeStart;
    int32_t orientation;
    float segmentLength;
    int32_t transparentX;
    int32_t transparentY;
    gmpi_gui::DrawRect handleRect;
    uint32_t reserved[2];   // nothing writes them

    ImageMetadata();

    void reset();
    // Resets every field, then applies the lines the stream holds; releases
    // the stream. A stream that cannot be read leaves the defaults.
    void parse(gmpi::IResourceStream* stream);
    // Resets every field, then applies the lines of text.
    void parseText(const char* text, size_t length);

    static constexpr int64_t MAX_TEXT_BYTES = 1024 * 1024;
};

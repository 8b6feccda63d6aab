/*
 * Fills ImageMetadata from "key value ..." text lines: each tokenised line goes to applyLine,
 * which matches its first token against the known keys and writes the matching fields, ignoring
 * unknown keys and lines with too few values. Numbers come from parseDecimal and then go into
 * float, size or integer fields with clamping or saturation. Both parse entry points reset to the
 * defaults first, so a key absent from the text leaves its default, not a value from an earlier
 * parse.
 */
#include "plugin_framework/gui/image_metadata.h"

#include <cmath>
#include <vector>

#include "plugin_framework/gui/resource_text.h"
#include "plugin_framework/gui/split_tokens.h"

namespace {

float decimalFloat(const std::string& token) { return static_cast<float>(parseDecimal(token)); }

// A size through a float: below 0 clamps to 0.
uint32_t decimalSize(const std::string& token) {
    const float f = decimalFloat(token);
    // A NaN also fails this test and gives 0.
    return f > 0.0f ? static_cast<uint32_t>(f) : 0u;
}

// An integer through a float and back: saturates where the float rounds past
// the 32-bit range (2147483647 becomes 2^31 as a float).
int32_t decimalThroughFloat(const std::string& token) {
    const float f = decimalFloat(token);
    if (f >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(f);  // the low end, -2^31, is exact
}

void applyLine(ImageMetadata& m, const std::vector<std::string>& t) {
    // The line must hold at least its key token.
    const std::string& key = t[0];
    const size_t values = t.size() - 1;
    if (key == "type") {
        if (values < 1) return;
        const std::string& v = t[1];
        if (v == "slider") m.imageType = 0;
        else if (v == "knob" || v == "animated") m.imageType = 1;
        else if (v == "button") m.imageType = 2;
        else if (v == "bargraph") m.imageType = 3;
    } else if (key == "frame_size") {
        if (values < 2) return;
        m.frameWidth = decimalSize(t[1]);
        m.frameHeight = decimalSize(t[2]);
    } else if (key == "padding") {
        if (values < 4) return;
        m.framePadding[2] = decimalFloat(t[1]);
        m.framePadding[3] = decimalFloat(t[2]);
        m.framePadding[0] = decimalFloat(t[3]);
        m.framePadding[1] = decimalFloat(t[4]);
    } else if (key == "handle_rect") {
        if (values < 4) return;
        m.handleRect = {decimalFloat(t[1]), decimalFloat(t[2]), decimalFloat(t[3]), decimalFloat(t[4])};
    } else if (key == "handle_range" || key == "segment") {
        if (values < 2) return;
        m.handleRangeStart = decimalThroughFloat(t[1]);
        m.handleRangeEnd = decimalThroughFloat(t[2]);
    } else if (key == "orientation" || key == "tiled" || key == "mouse_response") {
        if (values < 1 || t[1].empty()) return;
        // Only the first letter decides, and all three keys write orientation: "horizontal" gives
        // 1, "vertical" 0, "rotary" 3 and "reverse" 5, through its second letter.
        switch (t[1][0]) {
            case 'f': case 'h': m.orientation = 1; break;
            case 't': case 'v': m.orientation = 0; break;
            case 'c': m.orientation = 2; break;
            case 's': m.orientation = 4; break;
            case 'r': m.orientation = t[1].size() > 1 && t[1][1] == 'e' ? 5 : 3; break;
            default: break;
        }
    } else if (key == "line_end_length" || key == "segment_count") {
        if (values < 1) return;
        // Either key sets segmentLength, a count included, as a float.
        m.segmentLength = decimalFloat(t[1]);
    } else if (key == "transparent_pixel") {
        if (values < 2) return;
        m.transparentX = parseDecimal(t[1]);
        m.transparentY = parseDecimal(t[2]);
    }
}

}  // namespace

ImageMetadata::ImageMetadata() { reset(); }

void ImageMetadata::reset() {
    // Defaults: a 10 by 10 knob frame with a 0 to 50 handle range, no orientation and no
    // transparent pixel.
    imageType = 1;
    frameWidth = 10;
    frameHeight = 10;
    for (float& p : framePadding) p = 0.0f;
    handleRangeEnd = 50;
    handleRangeStart = 0;
    orientation = -1;
    segmentLength = 5.0f;
    transparentX = -1;
    transparentY = -1;
    handleRect = {0.0f, 0.0f, 10.0f, 10.0f};
    reserved[0] = reserved[1] = 0;
}

void ImageMetadata::parse(gmpi::IResourceStream* stream) {
    reset();
    std::string text;
    // The read gets MAX_TEXT_BYTES as its limit; when it fails, only the reset defaults remain.
    if (readResourceText(stream, MAX_TEXT_BYTES, text)) parseText(text.data(), text.size());
}

void ImageMetadata::parseText(const char* text, size_t length) {
    // Reset again so that callers of parseText alone also start from the defaults.
    reset();
    forEachTokenLine(text, length, [this](const std::vector<std::string>& tokens) { applyLine(*this, tokens); });
}

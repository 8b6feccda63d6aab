// The image-metadata parser: key lines against the fields they set.
#include <gtest/gtest.h>

#include <cstring>

#include "host/factory_gui/memory_resource_stream.h"
#include "plugin_framework/gui/image_metadata.h"

namespace {

// Sets imageType to 77 before parsing, so any test that expects the defaults passes only if
// parseText first resets every field itself. It returns the parsed copy.
ImageMetadata parsed(const std::string& text) {
    ImageMetadata m;
    m.imageType = 77;  // parsing starts from the defaults
    m.parseText(text.data(), text.size());
    return m;
}

// Lists the value of every field after a parse in which no line applied: type 1, a 10x10 frame and
// handle rectangle, zero padding, range 0 to 50, orientation and transparent pixel -1, segment 5
// and both reserved words 0.
void expectDefaults(const ImageMetadata& m) {
    EXPECT_EQ(m.imageType, 1);
    EXPECT_EQ(m.frameWidth, 10u);
    EXPECT_EQ(m.frameHeight, 10u);
    for (float p : m.framePadding) EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(m.handleRangeStart, 0);
    EXPECT_EQ(m.handleRangeEnd, 50);
    EXPECT_EQ(m.orientation, -1);
    EXPECT_EQ(m.segmentLength, 5.0f);
    EXPECT_EQ(m.transparentX, -1);
    EXPECT_EQ(m.transparentY, -1);
    EXPECT_EQ(m.handleRect.left, 0.0f);
    EXPECT_EQ(m.handleRect.top, 0.0f);
    EXPECT_EQ(m.handleRect.right, 10.0f);
    EXPECT_EQ(m.handleRect.bottom, 10.0f);
    EXPECT_EQ(m.reserved[0], 0u);
    EXPECT_EQ(m.reserved[1], 0u);
}

// None of these texts changes a field. They hold unknown or upper-case keys, keys with too few
// numbers (handle_range, frame_size and transparent_pixel need two, padding and handle_rect four),
// a type with no word, "orientation Vertical", whose capital is not matched, and a line quoted
// whole into one token.
TEST(ImageMetadataParse, EmptyAndIgnoredLinesKeepDefaults) {
    for (const char* text : {"", "\n\n", "unknown 5\n", "handle_range 7\n", "frame_size 3\n", "padding 1 2 3\n",
                             "handle_rect 1 2 3\n", "transparent_pixel 4\n", "type\n", "type Knob\n",
                             "orientation Vertical\n", "TYPE slider\n", "'type slider'"})
        expectDefaults(parsed(text));
}

// A CRLF ending, a comma after the 32, leading and repeated blanks and quotes around reverse are
// all accepted.
TEST(ImageMetadataParse, KeysSetTheirFields) {
    const ImageMetadata m = parsed(
        "type bargraph\r\n"
        "frame_size 32, 48\n"
        "padding 1 2 3 4\n"
        "handle_rect 1 2 30 40\n"
        "segment -3 9\n"
        "line_end_length 7\n"
        "transparent_pixel 5 6\n"
        "  orientation    'reverse' \n");
    EXPECT_EQ(m.imageType, 3);
    EXPECT_EQ(m.frameWidth, 32u);
    EXPECT_EQ(m.frameHeight, 48u);
    // The padding values are stored rotated by two: the line's third and fourth numbers land in
    // slots 0 and 1.
    EXPECT_EQ(m.framePadding[0], 3.0f);
    EXPECT_EQ(m.framePadding[1], 4.0f);
    EXPECT_EQ(m.framePadding[2], 1.0f);
    EXPECT_EQ(m.framePadding[3], 2.0f);
    EXPECT_EQ(m.handleRect.left, 1.0f);
    EXPECT_EQ(m.handleRect.top, 2.0f);
    EXPECT_EQ(m.handleRect.right, 30.0f);
    EXPECT_EQ(m.handleRect.bottom, 40.0f);
    // The segment key fills the handle range, and line_end_length fills segmentLength.
    EXPECT_EQ(m.handleRangeStart, -3);
    EXPECT_EQ(m.handleRangeEnd, 9);
    EXPECT_EQ(m.segmentLength, 7.0f);
    EXPECT_EQ(m.transparentX, 5);
    EXPECT_EQ(m.transparentY, 6);
    EXPECT_EQ(m.orientation, 5);
}

// Each text is parsed alone from the defaults. In "type button\ntype Knob" the capitalised Knob is
// not matched, so button's 2 stays. "r" gives 3 like rotary, while reverse gives 5. tiled and
// mouse_response also set orientation. An empty or unknown word leaves -1.
TEST(ImageMetadataParse, TypeWordsAndOrientationLetters) {
    const struct {
        const char* text;
        int32_t imageType;
        int32_t orientation;
    } cases[] = {
        {"type slider", 0, -1},      {"type knob", 1, -1},      {"type animated", 1, -1},
        {"type button", 2, -1},      {"type bargraph", 3, -1},  {"type button\ntype Knob", 2, -1},
        {"orientation reverse", 1, 5}, {"orientation rotary", 1, 3}, {"orientation r", 1, 3},
        {"orientation horizontal", 1, 1}, {"orientation vertical", 1, 0}, {"orientation circular", 1, 2},
        {"orientation spin", 1, 4},  {"orientation h\norientation Vertical", 1, 1},
        {"tiled true", 1, 0},        {"tiled false", 1, 1},     {"mouse_response cursor", 1, 2},
        {"orientation ''", 1, -1},   {"orientation x", 1, -1},
    };
    for (const auto& c : cases) {
        const ImageMetadata m = parsed(c.text);
        EXPECT_EQ(m.imageType, c.imageType) << c.text;
        EXPECT_EQ(m.orientation, c.orientation) << c.text;
    }
}

// A negative width clamps to 0, and text without leading digits reads 0 ("x3"), while trailing
// text is dropped ("4y" is 4). Huge values saturate: the range at the int32 limits, the unsigned
// width at 2147483648. 16777217 comes back as 16777216.
TEST(ImageMetadataParse, NumbersMalformedHugeAndNegative) {
    const struct {
        const char* text;
        uint32_t frameWidth;
        int32_t rangeStart;
        int32_t rangeEnd;
    } cases[] = {
        {"frame_size -5 8\nhandle_range 1 2", 0u, 1, 2},             // negative sizes clamp to 0
        {"frame_size abc 8\nhandle_range x3 4y", 0u, 0, 4},          // no digits give 0
        {"frame_size 99999999999 8\nhandle_range -99999999999 99999999999", 2147483648u, INT32_MIN, INT32_MAX},
        {"frame_size 16777217 8\nhandle_range 16777217 2147483647", 16777216u, 16777216, INT32_MAX},  // float rounding
        {"frame_size 3 8\nhandle_range 5\nsegment 6 7", 3u, 6, 7},   // a later line overrides
    };
    // The height is 8 in every case, so a bad width does not lose the line's second number.
    for (const auto& c : cases) {
        const ImageMetadata m = parsed(c.text);
        EXPECT_EQ(m.frameWidth, c.frameWidth) << c.text;
        EXPECT_EQ(m.frameHeight, 8u) << c.text;
        EXPECT_EQ(m.handleRangeStart, c.rangeStart) << c.text;
        EXPECT_EQ(m.handleRangeEnd, c.rangeEnd) << c.text;
    }
}

// An unclosed quote runs to the end of its line: "'button" still reads as button, but "'20 30"
// becomes a single token.
TEST(ImageMetadataParse, UnterminatedQuotesAndEmbeddedZeros) {
    const ImageMetadata quoted = parsed("type 'button\nframe_size '20 30");
    EXPECT_EQ(quoted.imageType, 2);
    EXPECT_EQ(quoted.frameWidth, 10u);  // one token "20 30": a single value is not enough
    EXPECT_EQ(quoted.frameHeight, 10u);
    // The unclosed '3 4 leaves only three tokens, so the rectangle keeps its default. With four
    // quoted tokens the bottom becomes 4.
    EXPECT_EQ(parsed("handle_rect '1' \"2\" '3 4").handleRect.bottom, 10.0f);
    EXPECT_EQ(parsed("handle_rect '1' \"2\" '3' '4").handleRect.bottom, 4.0f);
    // sizeof raw - 1 drops only the final terminator and keeps the zero byte after "button".
    const char raw[] = "type button\0frame_size 1 2\ntransparent_pixel 3 4";
    const std::string zeros(raw, sizeof raw - 1);
    const ImageMetadata z = parsed(zeros);
    EXPECT_EQ(z.imageType, 2);  // the line ends at the zero byte
    EXPECT_EQ(z.frameWidth, 10u);
    // After the zero byte, the rest of that line up to its newline is skipped, yet the next line
    // is still parsed.
    EXPECT_EQ(z.transparentX, 3);
}

// parse reads as many bytes as the stream reports. A negative or overlong size reads nothing, and
// a null stream leaves the defaults. The ledger counts live streams, so the final zero means that
// parse released every stream it was given, even after a failed read.
TEST(ImageMetadataParse, StreamIsReadCheckedAndReleased) {
    standin::ObjectLedger ledger;
    {
        auto* s = new standin::MemoryResourceStream(&ledger, "type slider\nframe_size 4 5\n", -2);
        ImageMetadata m;
        m.parse(s);
        expectDefaults(m);  // a negative size reads nothing
    }
    {
        const std::string text = "type slider\nframe_size 4 5\n";
        auto* s = new standin::MemoryResourceStream(&ledger, text, static_cast<int64_t>(text.size()));
        ImageMetadata m;
        m.parse(s);
        EXPECT_EQ(m.imageType, 0);
        EXPECT_EQ(m.frameHeight, 5u);
    }
    {
        auto* s = new standin::MemoryResourceStream(&ledger, "type slider", 400);  // claims more than it has
        ImageMetadata m;
        m.parse(s);
        expectDefaults(m);
    }
    ImageMetadata none;
    none.parse(nullptr);
    expectDefaults(none);
    EXPECT_EQ(ledger.live, 0);
}

}  // namespace

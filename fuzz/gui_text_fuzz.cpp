// The framework's text-resource parsers on arbitrary bytes: the line
// tokenizer and the 32-bit number reader, the style sheet and the image
// metadata, each read from text and through a resource stream whose byte
// count may lie.
//
// Input: byte 0 picks the parser (b & 3: the tokenizer and number reader,
// the style sheet, the image metadata, or both of the last two), and with
// k = b >> 2 the number base (2 + k % 35) and what the stream says its size
// is (k % 8: the truth, one more, one less, half, -1, 0, the largest 64-bit
// count, one past the parser's limit); the rest is the text.
//
// Rules checked: the number reader equals the C library's 64-bit reader
// saturated to 32 bits; tokens read back when written quoted; a stream read
// parses exactly the bytes it held (a prefix when the count is short, nothing
// when it is more than held or out of range), and the stream is released;
// CR LF and LF line ends parse alike; a line applies whatever came before it;
// category names are lower case and found in any case.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/replay_main.h"
#include "host/factory_gui/memory_resource_stream.h"
#include "plugin_framework/gui/image_metadata.h"
#include "plugin_framework/gui/split_tokens.h"
#include "plugin_framework/gui/style_sheet.h"

#define FUZZ_TARGET_NAME "gui_text_fuzz"
#include "fuzz/fuzz_require.h"

namespace {

int32_t referenceLong32(const char* text, int base) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, base);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

std::vector<std::string> tokensOf(const std::string& line) {
    std::vector<std::string> out;
    splitTokens(line.c_str(), out);
    return out;
}

void checkTokens(const std::string& line, int base) {
    require(parseLong32(line.c_str(), base) == referenceLong32(line.c_str(), base));
    const std::vector<std::string> tokens = tokensOf(line);
    std::string quoted;
    for (const std::string& t : tokens) {
        require(parseDecimal(t) == referenceLong32(t.c_str(), 10));
        const bool single = t.find('\'') != std::string::npos, dbl = t.find('"') != std::string::npos;
        require(!(single && dbl));  // a token never holds both quotes
        const char q = single ? '"' : '\'';
        quoted += q + t + q + ' ';
    }
    require(tokensOf(quoted) == tokens);
}

// A stream over bytes that reports `reported` as its size; how many of the
// stand-in's objects live is counted, so a stream not released shows.
standin::ObjectLedger g_ledger;

gmpi::IResourceStream* streamOf(const std::string& bytes, int64_t reported) {
    return new standin::MemoryResourceStream(&g_ledger, bytes, reported);
}

int64_t reportedSize(uint8_t kind, size_t held, int64_t limit) {
    const int64_t n = static_cast<int64_t>(held);
    switch (kind) {
        case 0: return n;
        case 1: return n + 1;
        case 2: return n > 0 ? n - 1 : 0;
        case 3: return n / 2;
        case 4: return -1;
        case 5: return 0;
        case 6: return INT64_MAX;
        default: return limit + 1;
    }
}

// What a stream read parses: its bytes up to the count it gives, or nothing.
bool streamParses(int64_t reported, size_t held, int64_t limit, size_t& length) {
    if (reported < 0 || reported > limit || reported > static_cast<int64_t>(held)) return false;
    length = static_cast<size_t>(reported);
    return true;
}

std::string withoutCr(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out.push_back(c);
    return out;
}

std::string crlfLines(const std::string& lfText) {
    std::string out;
    for (char c : lfText) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// --- style sheet

bool sameCategory(const FontCategory& a, const FontCategory& b) {
    return a.name == b.name && a.families == b.families && a.flags == b.flags && a.fontSize == b.fontSize &&
           a.pixelWidth == b.pixelWidth && a.pixelHeight == b.pixelHeight && a.fontColor == b.fontColor &&
           a.backgroundColor == b.backgroundColor && a.verticalOffset == b.verticalOffset;
}

std::vector<FontCategory> categoriesOf(const StyleSheet& sheet) {
    return std::vector<FontCategory>(sheet.categories.begin(), sheet.categories.end());
}

bool sameCategories(const std::vector<FontCategory>& a, const std::vector<FontCategory>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameCategory(a[i], b[i])) return false;
    return true;
}

std::vector<FontCategory> sheetOf(const std::string& text) {
    StyleSheet sheet;
    sheet.parseText(text.data(), text.size());
    return categoriesOf(sheet);
}

std::string upperCase(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void checkStyleSheet(const std::string& text, uint8_t lie) {
    StyleSheet sheet;
    sheet.parseText(text.data(), text.size());
    const std::vector<FontCategory> parsed = categoriesOf(sheet);
    for (const FontCategory& c : parsed) {
        require(!c.families.empty());
        for (char ch : c.name) require(!(ch >= 'A' && ch <= 'Z'));
        // The first category of that name answers, in any case.
        const FontCategory& found = sheet.categoryFor(upperCase(c.name));
        for (const FontCategory& first : sheet.categories)
            if (first.name == c.name) {
                require(&found == &first);
                break;
            }
    }
    require(&sheet.categoryFor("\x01 no such category") == &sheet.defaultCategory);

    // Through a stream: the same bytes, a prefix, or nothing.
    const int64_t reported = reportedSize(lie, text.size(), StyleSheet::MAX_SHEET_BYTES);
    StyleSheet streamed;
    streamed.categories.emplace_back();  // a parse replaces what was there
    streamed.parse(streamOf(text, reported));
    require(g_ledger.live == 0);
    size_t length = 0;
    if (streamParses(reported, text.size(), StyleSheet::MAX_SHEET_BYTES, length))
        require(sameCategories(categoriesOf(streamed), length == text.size() ? parsed : sheetOf(text.substr(0, length))));
    else
        require(streamed.categories.empty());

    const bool hasCr = text.find('\r') != std::string::npos;
    const std::string lf = hasCr ? withoutCr(text) : text;
    const std::vector<FontCategory> lfSheet = hasCr ? sheetOf(lf) : parsed;
    require(sameCategories(sheetOf(crlfLines(lf)), lfSheet));

    // A category opened after any text is read whole, after the text's own.
    static const std::string tail = "\nFONT_CATEGORY Tail\nfont-size 9\nfont-weight bold\nfont-color #102030";
    static const std::vector<FontCategory> tailSheet = sheetOf(tail);
    std::vector<FontCategory> expected = lfSheet;
    expected.insert(expected.end(), tailSheet.begin(), tailSheet.end());
    require(sameCategories(sheetOf(lf + tail), expected));
}

// --- image metadata

bool sameMetadata(const ImageMetadata& a, const ImageMetadata& b) {
    bool same = a.imageType == b.imageType && a.frameWidth == b.frameWidth && a.frameHeight == b.frameHeight &&
                a.handleRangeEnd == b.handleRangeEnd && a.handleRangeStart == b.handleRangeStart &&
                a.orientation == b.orientation && a.segmentLength == b.segmentLength &&
                a.transparentX == b.transparentX && a.transparentY == b.transparentY &&
                a.handleRect.left == b.handleRect.left && a.handleRect.top == b.handleRect.top &&
                a.handleRect.right == b.handleRect.right && a.handleRect.bottom == b.handleRect.bottom &&
                a.reserved[0] == b.reserved[0] && a.reserved[1] == b.reserved[1];
    for (int i = 0; i < 4; ++i) same = same && a.framePadding[i] == b.framePadding[i];
    return same;
}

ImageMetadata metadataOf(const std::string& text) {
    ImageMetadata m;
    m.parseText(text.data(), text.size());
    return m;
}

void checkImageMetadata(const std::string& text, uint8_t lie) {
    const ImageMetadata parsed = metadataOf(text);
    require(parsed.imageType >= 0 && parsed.imageType <= 3);
    require(parsed.orientation >= -1 && parsed.orientation <= 5);
    require(parsed.reserved[0] == 0 && parsed.reserved[1] == 0);

    // Lines after any text set what they set.
    static const std::string every =
        "type button\nframe_size 3 4\npadding 1 2 3 4\nhandle_rect 5 6 7 8\nhandle_range 9 10\n"
        "orientation c\nline_end_length 11\ntransparent_pixel 12 13";
    static const ImageMetadata everySet = metadataOf(every);
    require(sameMetadata(metadataOf(text + "\n" + every), everySet));

    // A parse starts from the defaults whatever the object held: the
    // stream's parse runs on an object that holds every key's value.
    const int64_t reported = reportedSize(lie, text.size(), ImageMetadata::MAX_TEXT_BYTES);
    ImageMetadata streamed = everySet;
    streamed.parse(streamOf(text, reported));
    require(g_ledger.live == 0);
    size_t length = 0;
    if (streamParses(reported, text.size(), ImageMetadata::MAX_TEXT_BYTES, length))
        require(sameMetadata(streamed, length == text.size() ? parsed : metadataOf(text.substr(0, length))));
    else
        require(sameMetadata(streamed, ImageMetadata()));

    const bool hasCr = text.find('\r') != std::string::npos;
    const std::string lf = hasCr ? withoutCr(text) : text;
    require(sameMetadata(metadataOf(crlfLines(lf)), hasCr ? metadataOf(lf) : parsed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput::set(data, size);
    if (size == 0) return 0;
    const int parser = data[0] & 3, k = data[0] >> 2;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (parser == 0) {
        size_t start = 0;
        for (;;) {
            const size_t end = text.find('\n', start);
            checkTokens(text.substr(start, end == std::string::npos ? std::string::npos : end - start), 2 + k % 35);
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (parser & 1) checkStyleSheet(text, static_cast<uint8_t>(k % 8));
    if (parser & 2) checkImageMetadata(text, static_cast<uint8_t>(k % 8));
    return 0;
}

#if !defined(QSM_LIBFUZZER)
int main(int argc, char** argv) { return replayMain(argc, argv); }
#endif

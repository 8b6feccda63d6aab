/*
 * Reads a resource stream whole into a string, and splits text into lines whose tokens go to a
 * callback.
 */
#include "plugin_framework/gui/resource_text.h"

#include "plugin_framework/gui/split_tokens.h"
#include "plugin_framework/wire/result_codes.h"

bool readResourceText(gmpi::IResourceStream* stream, int64_t maxBytes, std::string& text) {
    text.clear();
    // Past this point the stream is released on success and failure alike, so the caller hands
    // over its reference.
    if (!stream) return false;
    bool ok = false;
    int64_t n = -1;
    // A failed byte count, a negative one or one over maxBytes returns false with the text empty.
    if (stream->byteCount(&n) == gmpi::RC_OK && n >= 0 && n <= maxBytes) {
        // Zero-filled: only the bytes read count, and the text stays terminated.
        std::string buffer(static_cast<size_t>(n), '\0');
        // An empty stream is never read and gives empty text with true.
        if (n == 0 || stream->readBytes(reinterpret_cast<uint8_t*>(&buffer[0]), n, 0) == gmpi::RC_OK) {
            // The text is replaced only on a successful read; otherwise it stays empty.
            text.swap(buffer);
            ok = true;
        }
    }
    stream->release();
    return ok;
}

void forEachTokenLine(const char* text, size_t length,
                      const std::function<void(const std::vector<std::string>&)>& onLine) {
    std::vector<std::string> tokens;
    size_t start = 0;
    for (;;) {
        // Empty text still makes one pass, over an empty line.
        size_t end = start;
        while (end < length && text[end] != '\n') ++end;
        size_t lineEnd = end;
        // A CR is dropped only before an LF; "a b\r\nc\r" gives the lines "a b" and "c\r".
        if (end < length && lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;  // CR before LF
        const std::string line(text + start, lineEnd - start);

        tokens.clear();
        splitTokens(line.c_str(), tokens);
        // Lines that give no tokens are skipped.
        if (!tokens.empty()) onLine(tokens);
        // Text ending in LF leads to one more pass over an empty final line.
        if (end >= length) break;
        start = end + 1;
    }
}

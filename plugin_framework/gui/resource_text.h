#pragma once
// The text resources of the framework's parsers (style sheets, image
// metadata): a checked, terminated read of a resource stream, and the
// tokenized lines of a text.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin_framework/wire/resource_stream.h"

// Reads the whole stream into text and releases it. A size below 0 or above
// maxBytes, or a failed read, gives false and an empty text. A null stream
// gives false.
bool readResourceText(gmpi::IResourceStream* stream, int64_t maxBytes, std::string& text);

// Cuts text into lines at LF (a CR before the LF is dropped), splits each
// line with splitTokens and calls onLine with the tokens of every line that
// has any.
void forEachTokenLine(const char* text, size_t length,
                      const std::function<void(const std::vector<std::string>&)>& onLine);

#pragma once
// File names as the displays and dumps use them. A UTF-16 name from a text
// pin goes to the wide file API on Windows and as UTF-8 elsewhere, never
// narrowed unit by unit; a narrow name is the platform's own (UTF-8 off
// Windows). The calls on files are native_file.h's.
#include <cstdint>
#include <string>

#include "plugin_framework/wire/wide_text.h"

class FilePath {
public:
#if defined(_WIN32)
    using Native = std::wstring;
#else
    using Native = std::string;
#endif

    FilePath() = default;
    static FilePath fromUtf16(const WString16& name);
    static FilePath fromNative(const std::string& name);

    bool empty() const { return native_.empty(); }
    // Not empty and without a NUL inside: a name the system can be given.
    bool usable() const;
    const Native& native() const { return native_; }
    FilePath withSuffix(const char* asciiSuffix) const;
    // The name as text for messages (UTF-8).
    std::string display() const;

private:
    Native native_;
};

#pragma once
// File names as the displays and dumps open them. A UTF-16 name from a text
// pin goes to the wide file API on Windows and as UTF-8 elsewhere, never
// narrowed unit by unit; a narrow name is the platform's own (UTF-8 off
// Windows). Opening never throws; a null FILE* means it did not open.
//
// Not real-time: these calls do file I/O and run only in GUI callbacks or on
// a dump trigger, synchronously.
#include <cstdint>
#include <cstdio>
#include <string>

#include "plugin_framework/wire/wide_text.h"

class FilePath {
public:
    FilePath() = default;
    static FilePath fromUtf16(const WString16& name);
    static FilePath fromNative(const std::string& name);

    bool empty() const { return native_.empty(); }
    FilePath withSuffix(const char* asciiSuffix) const;
    // The name as text for messages (UTF-8).
    std::string display() const;

    // fopen with a mode such as "wb", "rb" or "w".
    std::FILE* open(const char* mode) const;
    bool remove() const;

private:
#if defined(_WIN32)
    std::wstring native_;
#else
    std::string native_;
#endif
};

// Closes a file and reports whether every earlier write and the close
// succeeded.
bool closeChecked(std::FILE* file);

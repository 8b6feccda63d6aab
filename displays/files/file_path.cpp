/*
 * Keeps a file name in the platform's native form, wide units on Windows and bytes elsewhere.
 * Conversion happens once on the way in, and display() converts back to UTF-8 only on Windows.
 */
#include "displays/files/file_path.h"

#include "plugin_framework/gui/utf_text.h"

FilePath FilePath::fromUtf16(const WString16& name) {
    FilePath path;
#if defined(_WIN32)
    path.native_.assign(name.begin(), name.end());
#else
    path.native_ = utf16ToUtf8(name);
#endif
    return path;
}

FilePath FilePath::fromNative(const std::string& name) {
    FilePath path;
#if defined(_WIN32)
    path.native_.assign(name.begin(), name.end());  // ASCII names only
#else
    path.native_ = name;
#endif
    return path;
}

// An embedded NUL would cut the name short at the system call, so such a name is refused.
bool FilePath::usable() const { return !native_.empty() && native_.find(Native::value_type(0)) == Native::npos; }

FilePath FilePath::withSuffix(const char* asciiSuffix) const {
    FilePath path = *this;
    // The cast through unsigned char keeps a byte above 0x7F from sign-extending into a wrong wide
    // unit.
    for (const char* c = asciiSuffix; *c; ++c) path.native_.push_back(static_cast<unsigned char>(*c));
    return path;
}

std::string FilePath::display() const {
#if defined(_WIN32)
    return utf16ToUtf8(WString16(native_.begin(), native_.end()));
#else
    return native_;
#endif
}

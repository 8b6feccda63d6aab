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

bool FilePath::usable() const { return !native_.empty() && native_.find(Native::value_type(0)) == Native::npos; }

FilePath FilePath::withSuffix(const char* asciiSuffix) const {
    FilePath path = *this;
    for (const char* c = asciiSuffix; *c; ++c) path.native_.push_back(static_cast<unsigned char>(*c));
    return path;
}

FilePath FilePath::sibling(const std::string& asciiPrefix, const std::string& asciiSuffix) const {
#if defined(_WIN32)
    const size_t nameStart = native_.find_last_of(L"/\\:") + 1;  // npos + 1 = 0
#else
    const size_t nameStart = native_.find_last_of('/') + 1;
#endif
    const size_t nameLength = native_.size() - nameStart;
    FilePath path;
    path.native_ = native_.substr(0, nameStart);
    path.native_.append(asciiPrefix.begin(), asciiPrefix.end());
    if (asciiPrefix.size() + nameLength + asciiSuffix.size() <= 255) path.native_.append(native_, nameStart, nameLength);
    path.native_.append(asciiSuffix.begin(), asciiSuffix.end());
    return path;
}

std::string FilePath::display() const {
#if defined(_WIN32)
    return utf16ToUtf8(WString16(native_.begin(), native_.end()));
#else
    return native_;
#endif
}

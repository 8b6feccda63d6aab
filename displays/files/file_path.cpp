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

FilePath FilePath::withSuffix(const char* asciiSuffix) const {
    FilePath path = *this;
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

std::FILE* FilePath::open(const char* mode) const {
    if (native_.empty() || native_.find(decltype(native_)::value_type(0)) != decltype(native_)::npos) return nullptr;
#if defined(_WIN32)
    std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(native_.c_str(), wideMode.c_str());
#else
    return std::fopen(native_.c_str(), mode);
#endif
}

bool FilePath::remove() const {
    if (native_.empty()) return false;
#if defined(_WIN32)
    return _wremove(native_.c_str()) == 0;
#else
    return std::remove(native_.c_str()) == 0;
#endif
}

bool closeChecked(std::FILE* file) {
    const bool ok = std::ferror(file) == 0 && std::fflush(file) == 0;
    return (std::fclose(file) == 0) && ok;
}

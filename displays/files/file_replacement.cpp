#include "displays/files/file_replacement.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr int kNameAttempts = 8;
#if defined(_WIN32)
constexpr const char* kTextLineEnd = "\r\n";
#else
constexpr const char* kTextLineEnd = "\n";
#endif

std::atomic<uint32_t> g_saveCounter{0};

bool acceptableTarget(const FilePath& target) {
    const PathKind kind = pathKind(target);
    return kind == PathKind::Missing || kind == PathKind::RegularFile || kind == PathKind::Link;
}

}  // namespace

FileReplacement::FileReplacement(const FilePath& target, Mode mode)
    : target_(target), mode_(mode), failed_(true), created_(false) {
    if (!acceptableTarget(target_)) return;
    for (int attempt = 0; attempt < kNameAttempts && !created_; ++attempt) {
        const std::string tag = "." + std::to_string(processNameTag()) + "-" + std::to_string(g_saveCounter++) + ".tmp";
        temporary_ = target_.sibling(".", tag);
        created_ = file_.createNew(temporary_);
    }
    if (!created_) return;
    buffer_.reserve(kBufferSize);
    failed_ = false;
}

FileReplacement::~FileReplacement() { fail(); }

void FileReplacement::fail() {
    failed_ = true;
    file_.close();
    if (created_) removeFile(temporary_);
    created_ = false;
}

bool FileReplacement::flushBuffer() {
    if (!buffer_.empty() && !file_.writeAll(buffer_.data(), buffer_.size())) return false;
    buffer_.clear();
    return true;
}

void FileReplacement::write(const void* bytes, size_t count) {
    if (failed_ || count == 0) return;
    if (buffer_.size() + count > kBufferSize) {
        if (!flushBuffer()) return fail();
        if (count >= kBufferSize) {
            if (!file_.writeAll(bytes, count)) fail();
            return;
        }
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    buffer_.insert(buffer_.end(), p, p + count);
}

void FileReplacement::putText(const char* text) {
    if (mode_ == Mode::Binary) return write(text, std::strlen(text));
    for (const char* start = text; *start;) {
        const char* end = std::strchr(start, '\n');
        if (!end) return write(start, std::strlen(start));
        write(start, static_cast<size_t>(end - start));
        write(kTextLineEnd, std::strlen(kTextLineEnd));
        start = end + 1;
    }
}

void FileReplacement::print(const char* format, ...) {
    if (failed_) return;
    char line[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return fail();
    }
    if (static_cast<size_t>(length) < sizeof line) {
        va_end(again);
        return putText(line);
    }
    std::string longer(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&longer[0], longer.size(), format, again);
    va_end(again);
    longer.resize(static_cast<size_t>(length));
    putText(longer.c_str());
}

bool FileReplacement::replaceTarget() {
    if (failed_) return false;
    // The target may have become something else while the content was written.
    if (!flushBuffer() || !file_.flushToDisk() || !file_.close() || !acceptableTarget(target_) ||
        !renameReplacing(temporary_, target_)) {
        fail();
        return false;
    }
    created_ = false;  // renamed: the temporary name is gone
    failed_ = true;    // once per object
    return true;
}

bool replaceFile(const FilePath& target, const void* bytes, size_t count) {
    FileReplacement file(target);
    file.write(bytes, count);
    return file.replaceTarget();
}

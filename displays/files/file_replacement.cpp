#include "displays/files/file_replacement.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr size_t kBufferSize = 64 * 1024;
// As mkstemp: names already taken are skipped, up to this many.
constexpr int kNameAttempts = 100;
constexpr size_t kLongestName = 255;     // NAME_MAX; 255 UTF-16 units on Windows
constexpr size_t kShortenedPrefix = 32;  // of a long target's name
constexpr int kRandomCharacters = 13;    // 64 bits, 5 a character
#if defined(_WIN32)
constexpr const char* kTextLineEnd = "\r\n";
#else
constexpr const char* kTextLineEnd = "\n";
#endif

using Name = NativeFolder::Name;

// Whether unit `at` of a name continues a character (a UTF-8 continuation
// byte; a UTF-16 low surrogate), where a shortened name must not end.
bool continuesCharacter(const Name& name, size_t at) {
    const auto unit = static_cast<uint32_t>(name[at]);
#if defined(_WIN32)
    return unit >= 0xDC00 && unit < 0xE000;
#else
    return (unit & 0xC0) == 0x80;
#endif
}

Name temporaryNameFor(const Name& target, uint64_t bits) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
    const size_t fixedLength = 1 + 1 + kRandomCharacters + 4;  // "." name "." random ".tmp"
    size_t kept = target.size();
    if (kept + fixedLength > kLongestName) {
        kept = kShortenedPrefix;
        while (kept > 0 && continuesCharacter(target, kept)) --kept;
    }
    Name name(1, '.');
    name.append(target, 0, kept);
    name.push_back('.');
    for (int i = 0; i < kRandomCharacters; ++i, bits >>= 5)
        name.push_back(static_cast<unsigned char>(kDigits[bits & 31]));
    for (const char* c = ".tmp"; *c; ++c) name.push_back(static_cast<unsigned char>(*c));
    return name;
}

}  // namespace

FileReplacement::FileReplacement(const FilePath& target, Mode mode)
    : mode_(mode), failed_(true), created_(false) {
    if (!folder_.openHolderOf(target, &targetName_)) return;
    if (replaceableTargetKind() == PathKind::Unknown) return;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        temporaryName_ = temporaryNameFor(targetName_, unpredictableBits());
        const NativeFolder::Created made = folder_.createNew(temporaryName_, file_);
        if (made == NativeFolder::Created::NameTaken) continue;
        created_ = made == NativeFolder::Created::Yes;
        break;
    }
    if (!created_) return;
    failed_ = false;
    buffer_.reserve(kBufferSize);
}

PathKind FileReplacement::replaceableTargetKind() const {
    const PathKind kind = folder_.kindOf(targetName_);
    return kind == PathKind::Missing || kind == PathKind::RegularFile ? kind : PathKind::Unknown;
}

FileReplacement::~FileReplacement() { fail(); }

void FileReplacement::fail() {
    failed_ = true;
    file_.close();
    if (created_) folder_.removeCreated(temporaryName_, file_);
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
    // The target may have become something else, or changed its permissions,
    // while the content was written. Its access is given after the last
    // write (a write by a user who is not root clears set-id bits) and
    // before the sync, which then keeps both.
    if (replaceableTargetKind() == PathKind::Unknown || !flushBuffer() || !folder_.giveAccess(targetName_, file_) ||
        !file_.flushToDisk()) {
        fail();
        return false;
    }
    const NativeFolder::Replaced replaced = folder_.replace(temporaryName_, targetName_, file_);
    // Renamed (the temporary's name then holds the old file or nothing), or
    // the only copy left: not removed.
    if (replaced != NativeFolder::Replaced::No) created_ = false;
    fail();  // once per object
    return replaced == NativeFolder::Replaced::Yes;
}

bool replaceFile(const FilePath& target, const void* bytes, size_t count) {
    FileReplacement file(target);
    file.write(bytes, count);
    return file.replaceTarget();
}

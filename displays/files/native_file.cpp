#include "displays/files/native_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>

#if defined(_WIN32)

PathKind pathKind(const FilePath& path) {
    if (!path.usable()) return PathKind::Unknown;
    const DWORD attributes = GetFileAttributesW(path.native().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? PathKind::Missing
                                                                                  : PathKind::Unknown;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return PathKind::Other;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
    return (attributes & FILE_ATTRIBUTE_READONLY) ? PathKind::ProtectedFile : PathKind::RegularFile;
}

bool renameReplacing(const FilePath& from, const FilePath& to) {
    return from.usable() && to.usable() &&
           MoveFileExW(from.native().c_str(), to.native().c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool removeFile(const FilePath& path) { return path.usable() && DeleteFileW(path.native().c_str()) != 0; }

uint32_t processNameTag() { return GetCurrentThreadId(); }

bool NativeFile::openRegularForReading(const FilePath& path) {
    close();
    if (!path.usable()) return false;
    HANDLE h = CreateFileW(path.native().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        return false;
    }
    handle_ = h;
    return true;
}

bool NativeFile::createNew(const FilePath& path) {
    close();
    if (!path.usable()) return false;
    HANDLE h = CreateFileW(path.native().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    if (GetFileType(h) != FILE_TYPE_DISK) {  // a device name: not ours to remove
        CloseHandle(h);
        return false;
    }
    handle_ = h;
    return true;
}

bool NativeFile::isOpen() const { return handle_ != nullptr; }

bool NativeFile::writeAll(const void* bytes, size_t count) {
    if (!handle_) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle_, p, chunk, &written, nullptr) || written == 0) return false;
        p += written;
        count -= written;
    }
    return true;
}

bool NativeFile::readUpTo(void* bytes, size_t count, size_t* got) {
    *got = 0;
    if (!handle_) return false;
    auto* p = static_cast<uint8_t*>(bytes);
    while (*got < count) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - *got, 1u << 30));
        DWORD read = 0;
        if (!ReadFile(handle_, p + *got, chunk, &read, nullptr)) return false;
        if (read == 0) break;  // the end
        *got += read;
    }
    return true;
}

bool NativeFile::flushToDisk() { return handle_ && FlushFileBuffers(handle_) != 0; }

bool NativeFile::close() {
    if (!handle_) return false;
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = nullptr;
    return closed;
}

#else

PathKind pathKind(const FilePath& path) {
    if (!path.usable()) return PathKind::Unknown;
    struct stat info {};
    if (lstat(path.native().c_str(), &info) != 0)
        return (errno == ENOENT || errno == ENOTDIR) ? PathKind::Missing : PathKind::Unknown;
    if (S_ISREG(info.st_mode))
        return access(path.native().c_str(), W_OK) == 0 ? PathKind::RegularFile : PathKind::ProtectedFile;
    if (S_ISLNK(info.st_mode)) return PathKind::Link;
    return PathKind::Other;
}

bool renameReplacing(const FilePath& from, const FilePath& to) {
    return from.usable() && to.usable() && std::rename(from.native().c_str(), to.native().c_str()) == 0;
}

bool removeFile(const FilePath& path) { return path.usable() && unlink(path.native().c_str()) == 0; }

uint32_t processNameTag() { return static_cast<uint32_t>(getpid()); }

bool NativeFile::openRegularForReading(const FilePath& path) {
    close();
    if (!path.usable()) return false;
    const int fd = open(path.native().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool NativeFile::createNew(const FilePath& path) {
    close();
    if (!path.usable()) return false;
    const int fd = open(path.native().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return false;
    fd_ = fd;
    return true;
}

bool NativeFile::isOpen() const { return fd_ >= 0; }

bool NativeFile::writeAll(const void* bytes, size_t count) {
    if (fd_ < 0) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t written = write(fd_, p, std::min<size_t>(count, 1u << 30));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        p += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool NativeFile::readUpTo(void* bytes, size_t count, size_t* got) {
    *got = 0;
    if (fd_ < 0) return false;
    auto* p = static_cast<uint8_t*>(bytes);
    while (*got < count) {
        const ssize_t n = read(fd_, p + *got, std::min<size_t>(count - *got, 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // the end
        *got += static_cast<size_t>(n);
    }
    return true;
}

bool NativeFile::flushToDisk() { return fd_ >= 0 && fsync(fd_) == 0; }

bool NativeFile::close() {
    if (fd_ < 0) return false;
    const bool closed = ::close(fd_) == 0;  // after a failed close the descriptor is gone all the same
    fd_ = -1;
    return closed;
}

#endif

// The stand-in kernel32 file functions (stdcall) on this system's file
// calls: UTF-16 names become UTF-8 ones, a handle holds a descriptor, errno
// values become the Windows error codes callers test. As on Windows, opening
// never waits: a FIFO (Windows has none in its folders) opens at once or not
// at all, like a pipe's client end. Files are synchronous (no OVERLAPPED).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "displays/files/posix/save_steps.h"
#include "host/pe/stand_in_abi.h"
#include "host/pe/stand_ins.h"

namespace pe {
namespace {

using BOOL = int32_t;
using DWORD = uint32_t;

constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr DWORD kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3, kOpenAlways = 4, kTruncateExisting = 5;
constexpr DWORD kFlagBackupSemantics = 0x02000000u;
constexpr DWORD kFileTypeUnknown = 0, kFileTypeDisk = 1, kFileTypeChar = 2, kFileTypePipe = 3;
constexpr DWORD kMoveReplaceExisting = 1, kMoveCopyAllowed = 2, kMoveWriteThrough = 8;
constexpr DWORD kAttributeReadOnly = 0x1, kAttributeDirectory = 0x10, kAttributeDevice = 0x40,
                kAttributeNormal = 0x80, kAttributeReparsePoint = 0x400;
constexpr DWORD kInvalidAttributes = 0xFFFFFFFFu;

constexpr DWORD kErrorFileNotFound = 2, kErrorPathNotFound = 3, kErrorTooManyOpenFiles = 4,
                kErrorAccessDenied = 5, kErrorInvalidHandle = 6, kErrorNotSameDevice = 17, kErrorGenFailure = 31,
                kErrorFileExists = 80, kErrorInvalidParameter = 87, kErrorDiskFull = 112, kErrorNoData = 232,
                kErrorAlreadyExists = 183, kErrorFilenameTooLong = 206, kErrorUnableToMoveReplacement = 1176;
constexpr DWORD kReplaceWriteThrough = 1, kReplaceIgnoreMergeErrors = 2, kReplaceIgnoreAclErrors = 4;

void* const kInvalidHandle = reinterpret_cast<void*>(~uintptr_t(0));

DWORD windowsError(int error) {
    switch (error) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES: case EPERM: case EISDIR: case EROFS: case ELOOP: case ENXIO: return kErrorAccessDenied;
    case EEXIST: return kErrorFileExists;
    case EBADF: return kErrorInvalidHandle;
    case EMFILE: case ENFILE: return kErrorTooManyOpenFiles;
    case ENOSPC: case EFBIG: case EDQUOT: return kErrorDiskFull;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    case EXDEV: return kErrorNotSameDevice;
    case EAGAIN: return kErrorNoData;
    case EINVAL: return kErrorInvalidParameter;
    default: return kErrorGenFailure;
    }
}
void failWith(DWORD code) { detail::setLastError(code); }

// The tests' setting QSM_WIN32_REPLACE_FAULT: "lost" makes ReplaceFileW fail
// as Windows may, ERROR_UNABLE_TO_MOVE_REPLACEMENT once the replaced file
// is gone (the replacement keeps its own name); "lost-stuck" does the same
// and makes every MoveFileExW fail too (ERROR_ACCESS_DENIED).
enum class ReplaceFault { None, Lost, LostStuck };
ReplaceFault replaceFault() {
    const char* text = std::getenv("QSM_WIN32_REPLACE_FAULT");
    if (!text) return ReplaceFault::None;
    if (std::strcmp(text, "lost") == 0) return ReplaceFault::Lost;
    if (std::strcmp(text, "lost-stuck") == 0) return ReplaceFault::LostStuck;
    return ReplaceFault::None;
}
void failWithErrno() { detail::setLastError(windowsError(errno)); }

struct FileHandle {
    int fd;
};
std::mutex g_filesMutex;
std::set<void*> g_files;

int descriptorOf(void* handle) {
    std::lock_guard<std::mutex> lock(g_filesMutex);
    return g_files.count(handle) ? static_cast<FileHandle*>(handle)->fd : -1;
}

PE_WINAPI void* CreateFileW(const char16_t* name, DWORD access, DWORD, void*, DWORD disposition, DWORD flags, void*) {
    if (!name) { failWith(kErrorInvalidParameter); return kInvalidHandle; }
    int mode = O_RDONLY;
    if ((access & kGenericRead) && (access & kGenericWrite)) mode = O_RDWR;
    else if (access & kGenericWrite) mode = O_WRONLY;
    switch (disposition) {
    case kCreateNew: mode |= O_CREAT | O_EXCL | O_NOFOLLOW; break;
    case kCreateAlways: mode |= O_CREAT | O_TRUNC; break;
    case kOpenExisting: break;
    case kOpenAlways: mode |= O_CREAT; break;
    case kTruncateExisting: mode |= O_TRUNC; break;
    default: failWith(kErrorInvalidParameter); return kInvalidHandle;
    }
    const int fd = open(utf8OfWideName(name).c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) { failWithErrno(); return kInvalidHandle; }
    struct stat info {};
    if (fstat(fd, &info) != 0 || (S_ISDIR(info.st_mode) && !(flags & kFlagBackupSemantics))) {
        close(fd);
        failWith(kErrorAccessDenied);  // a folder opens only with backup semantics
        return kInvalidHandle;
    }
    auto* handle = new FileHandle{fd};
    std::lock_guard<std::mutex> lock(g_filesMutex);
    g_files.insert(handle);
    return handle;
}

PE_WINAPI BOOL ReadFile(void* handle, void* buffer, DWORD count, DWORD* done, void* overlapped) {
    if (done) *done = 0;
    const int fd = descriptorOf(handle);
    if (fd < 0) { failWith(kErrorInvalidHandle); return 0; }
    if (overlapped || (!buffer && count)) { failWith(kErrorInvalidParameter); return 0; }
    DWORD total = 0;
    while (total < count) {
        const ssize_t n = read(fd, static_cast<char*>(buffer) + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (done) *done = total;
            failWithErrno();
            return 0;
        }
        if (n == 0) break;  // the end: success with fewer bytes
        total += DWORD(n);
    }
    if (done) *done = total;
    return 1;
}

PE_WINAPI BOOL WriteFile(void* handle, const void* buffer, DWORD count, DWORD* done, void* overlapped) {
    if (done) *done = 0;
    const int fd = descriptorOf(handle);
    if (fd < 0) { failWith(kErrorInvalidHandle); return 0; }
    if (overlapped || (!buffer && count)) { failWith(kErrorInvalidParameter); return 0; }
    DWORD total = 0;
    while (total < count) {
        const ssize_t n = write(fd, static_cast<const char*>(buffer) + total, count - total);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (done) *done = total;
            if (n == 0) errno = ENOSPC;
            failWithErrno();
            return 0;
        }
        total += DWORD(n);
    }
    if (done) *done = total;
    return 1;
}

PE_WINAPI BOOL FlushFileBuffers(void* handle) {
    const int fd = descriptorOf(handle);
    if (fd < 0) { failWith(kErrorInvalidHandle); return 0; }
    if (fsync(fd) != 0) { failWithErrno(); return 0; }
    return 1;
}

// Regular files and folders are disk files; character and block devices
// character files; FIFOs and sockets pipes.
PE_WINAPI DWORD GetFileType(void* handle) {
    const int fd = descriptorOf(handle);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) { failWith(kErrorInvalidHandle); return kFileTypeUnknown; }
    failWith(0);  // callers tell an unknown type from a failure by this
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return kFileTypeDisk;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return kFileTypeChar;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return kFileTypePipe;
    return kFileTypeUnknown;
}

// The name itself (a link is not followed, as Windows reports a reparse
// point's own attributes); a link to a folder is a folder too. A FIFO, a
// socket or a device reads as FILE_ATTRIBUTE_DEVICE.
PE_WINAPI DWORD GetFileAttributesW(const char16_t* name) {
    if (!name) { failWith(kErrorInvalidParameter); return kInvalidAttributes; }
    const std::string path = utf8OfWideName(name);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) { failWithErrno(); return kInvalidAttributes; }
    DWORD attributes = 0;
    if (S_ISLNK(info.st_mode)) {
        attributes |= kAttributeReparsePoint;
        struct stat target {};
        if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) attributes |= kAttributeDirectory;
    } else if (S_ISDIR(info.st_mode)) {
        attributes |= kAttributeDirectory;
    } else if (!S_ISREG(info.st_mode)) {
        attributes |= kAttributeDevice;
    }
    if (!(info.st_mode & 0222)) attributes |= kAttributeReadOnly;
    return attributes ? attributes : kAttributeNormal;
}

PE_WINAPI BOOL MoveFileExW(const char16_t* from, const char16_t* to, DWORD flags) {
    if (!from || !to || (flags & ~(kMoveReplaceExisting | kMoveCopyAllowed | kMoveWriteThrough))) {
        failWith(kErrorInvalidParameter);
        return 0;
    }
    if (replaceFault() == ReplaceFault::LostStuck) { failWith(kErrorAccessDenied); return 0; }
    const std::string source = utf8OfWideName(from), target = utf8OfWideName(to);
    struct stat info {};
    if (lstat(target.c_str(), &info) == 0) {
        if (!(flags & kMoveReplaceExisting)) { failWith(kErrorAlreadyExists); return 0; }
        if (S_ISDIR(info.st_mode)) { failWith(kErrorAccessDenied); return 0; }  // a folder is never replaced
    }
    if (std::rename(source.c_str(), target.c_str()) != 0) { failWithErrno(); return 0; }
    return 1;
}

// The folder that holds `path`, opened to be named into (O_PATH), and the
// name in it; -1 when it cannot be opened.
int openHolder(const std::string& path, std::string* name) {
    const size_t slash = path.find_last_of('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The replaced file's access (save_steps::giveAccess: owner, group, mode and
// access ACL where this process may give them, narrowed where it may not)
// goes to the replacement, which then takes its name, as Windows keeps the
// replaced file's attributes and security. The replaced file must be a
// regular file that is not read-only, that this user may write and that
// may be replaced (save_steps::kindAt: not append-only or immutable, not
// another owner's in a sticky folder); no backup file. Whatever fails
// leaves both names as they were (but for the test setting
// QSM_WIN32_REPLACE_FAULT, above).
PE_WINAPI BOOL ReplaceFileW(const char16_t* replaced, const char16_t* replacement, const char16_t* backup,
                            DWORD flags, void* exclude, void* reserved) {
    if (!replaced || !replacement || backup || exclude || reserved ||
        (flags & ~(kReplaceWriteThrough | kReplaceIgnoreMergeErrors | kReplaceIgnoreAclErrors))) {
        failWith(kErrorInvalidParameter);
        return 0;
    }
    const std::string target = utf8OfWideName(replaced), source = utf8OfWideName(replacement);
    std::string name;
    const int folder = openHolder(target, &name);
    if (folder < 0) { failWithErrno(); return 0; }
    struct stat kept {};
    const save_steps::Kind kind = save_steps::kindAt(folder, name.c_str(), &kept);
    // Windows asks for the right to write the replaced file: a file this
    // user may not write is refused, whatever its read-only attribute.
    if (kind != save_steps::Kind::Writable || !(kept.st_mode & 0222)) {
        if (kind == save_steps::Kind::Unknown) failWithErrno();
        else failWith(kind == save_steps::Kind::Missing ? kErrorFileNotFound : kErrorAccessDenied);
        close(folder);
        return 0;
    }
    const int fd = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) { failWithErrno(); close(folder); return 0; }
    struct stat info {};
    const bool merged =
        fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && save_steps::giveAccess(fd, folder, name.c_str(), &kept) == 0;
    close(fd);
    close(folder);
    if (!merged && !(flags & kReplaceIgnoreMergeErrors)) { failWith(kErrorAccessDenied); return 0; }
    if (replaceFault() != ReplaceFault::None) {
        if (unlink(target.c_str()) != 0) { failWithErrno(); return 0; }
        failWith(kErrorUnableToMoveReplacement);
        return 0;
    }
    if (std::rename(source.c_str(), target.c_str()) != 0) { failWithErrno(); return 0; }
    return 1;
}

PE_WINAPI BOOL DeleteFileW(const char16_t* name) {
    if (!name) { failWith(kErrorInvalidParameter); return 0; }
    const std::string path = utf8OfWideName(name);
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) { failWith(kErrorAccessDenied); return 0; }
    if (unlink(path.c_str()) != 0) { failWithErrno(); return 0; }
    return 1;
}

#define STAND_IN(f) {#f, reinterpret_cast<const void*>(&f)}
const StandIn kFiles[] = {
    STAND_IN(CreateFileW),  STAND_IN(DeleteFileW), STAND_IN(FlushFileBuffers), STAND_IN(GetFileAttributesW),
    STAND_IN(GetFileType),  STAND_IN(MoveFileExW), STAND_IN(ReadFile),         STAND_IN(ReplaceFileW),
    STAND_IN(WriteFile),
};
#undef STAND_IN

}  // namespace

const StandIn* detail::kernel32FileStandIns(uint32_t* count) {
    *count = sizeof kFiles / sizeof kFiles[0];
    return kFiles;
}

int detail::closeFileHandle(void* handle) {
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(g_filesMutex);
        if (!g_files.erase(handle)) return -1;
        fd = static_cast<FileHandle*>(handle)->fd;
    }
    delete static_cast<FileHandle*>(handle);
    if (close(fd) != 0) { failWithErrno(); return 0; }
    return 1;
}

}  // namespace pe

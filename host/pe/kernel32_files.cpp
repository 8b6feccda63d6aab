// The stand-in kernel32 file functions (stdcall) on this system's file
// calls: UTF-16 names become UTF-8 ones, a handle holds a descriptor, errno
// values become the Windows error codes callers test. As on Windows, opening
// never waits: a FIFO (Windows has none in its folders) opens at once or not
// at all, like a pipe's client end. Moving a file waits only while another
// process gives up a lease it holds on it, as Windows waits for an oplock's
// break. Files are synchronous (no OVERLAPPED).
//
// A file CreateFileW makes with CREATE_NEW (how the DLLs start a save's
// temporary) is readable and writable by its owner alone (0600) until it is
// put in place, as the saves of the Linux builds keep theirs: Windows would
// give it the folder's inherited access, which here, 0666 less the umask,
// could let others read or write a partial file. Such a file is recorded
// until it is moved, replaced or deleted (below): moved to a free name (or
// over another file) it gets what a plain create there gives; ReplaceFileW
// gives it the replaced file's access. A file made otherwise keeps its
// access when moved.
//
// CreateFileW makes no new file in a folder whose entries could then be
// neither renamed nor removed (an append-only folder, or one where that
// cannot be told, as save_steps::kindAt judges): such a file could never be
// put in place nor taken away again. Whatever the disposition, a name not
// there is refused (ERROR_ACCESS_DENIED), so a DLL's save there leaves
// nothing; a name that is there opens as anywhere else.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "displays/files/posix/file_access.h"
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
                kErrorAlreadyExists = 183, kErrorFilenameTooLong = 206, kErrorUnableToMoveReplacement = 1176,
                kErrorUnableToMoveReplacement2 = 1177;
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

// The folder that holds a path, opened to be named into (O_PATH), and the
// name in it; folder -1, with errno, when it cannot be opened.
struct Holder {
    int folder = -1;
    std::string name;

    explicit Holder(const std::string& path) {
        const size_t slash = path.find_last_of('/');
        name = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string at = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        folder = open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~Holder() {
        if (folder >= 0) close(folder);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    // Whether both are one folder, whatever paths reached it.
    bool sameFolderAs(const Holder& other) const {
        struct stat a {}, b {};
        return fstat(folder, &a) == 0 && fstat(other.folder, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }
};

// The files CreateFileW made private (above), by device and inode, each
// held by an O_PATH descriptor: a recorded file's inode is not freed, so no
// later file can have its number and be taken for it. A record goes when its
// file is deleted, moved or replaced through the stand-ins, and, whenever
// the records are looked at, once its file has no links left (removed
// behind the loader's back). A file that cannot be held (no /proc, and its
// name no longer that file) is not recorded, and keeps 0600 when moved.
std::mutex g_privateMutex;
std::map<std::pair<dev_t, ino_t>, int> g_madePrivate;

void rememberPrivate(int fd, const std::string& path, const struct stat& file) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    int held = open(self, O_PATH | O_CLOEXEC);
    if (held < 0) held = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (held >= 0 && (fstat(held, &st) != 0 || st.st_dev != file.st_dev || st.st_ino != file.st_ino)) {
        close(held);
        held = -1;
    }
    if (held < 0) return;
    std::lock_guard<std::mutex> lock(g_privateMutex);
    if (!g_madePrivate.emplace(std::make_pair(file.st_dev, file.st_ino), held).second) close(held);
}
bool madePrivate(const struct stat& file) {
    std::lock_guard<std::mutex> lock(g_privateMutex);
    for (auto record = g_madePrivate.begin(); record != g_madePrivate.end();) {
        struct stat st {};
        if (fstat(record->second, &st) == 0 && st.st_nlink > 0) {
            ++record;
        } else {
            close(record->second);
            record = g_madePrivate.erase(record);
        }
    }
    return g_madePrivate.count({file.st_dev, file.st_ino}) != 0;
}
void forgetPrivate(const struct stat& file) {
    std::lock_guard<std::mutex> lock(g_privateMutex);
    const auto record = g_madePrivate.find({file.st_dev, file.st_ino});
    if (record == g_madePrivate.end()) return;
    close(record->second);
    g_madePrivate.erase(record);
}

// Whether a new file may be made at `path`, where nothing is yet (above):
// not in an append-only folder, nor where that cannot be told
// (save_steps::kindAt). A name that is there, and a folder that cannot be
// opened, are left to the open, which reports them.
bool mayMakeAt(const std::string& path) {
    const Holder at(path);
    if (at.folder < 0) return true;
    struct stat st {};
    if (fstatat(at.folder, at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return true;
    return save_steps::kindAt(at.folder, at.name.c_str()) != save_steps::Kind::Unreplaceable;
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
    const std::string path = utf8OfWideName(name);
    if ((mode & O_CREAT) && !mayMakeAt(path)) { failWith(kErrorAccessDenied); return kInvalidHandle; }
    const mode_t created = disposition == kCreateNew ? 0600 : 0666;  // a new file private until put in place
    const int fd = open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, created);
    if (fd < 0) { failWithErrno(); return kInvalidHandle; }
    struct stat info {};
    if (fstat(fd, &info) != 0 || (S_ISDIR(info.st_mode) && !(flags & kFlagBackupSemantics))) {
        close(fd);
        failWith(kErrorAccessDenied);  // a folder opens only with backup semantics
        return kInvalidHandle;
    }
    if (disposition == kCreateNew) rememberPrivate(fd, path, info);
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

// The regular file `info` that the O_PATH descriptor `path` (of `name` in
// `folder`) holds, opened for reading; -1 with errno. It is reopened through
// /proc/self/fd, so it is that very file whatever has the name by now, and
// the open never waits on a FIFO or a device; it does wait while another
// process gives up a lease it holds on the file, as Windows waits for an
// oplock's break. Without /proc the name is opened again, without waiting,
// and kept only while it still is that file.
int reopenForReading(int path, int folder, const char* name, const struct stat& info) {
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", path);
    int fd = open(self, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_dev != info.st_dev || st.st_ino != info.st_ino) {
        close(fd);
        errno = ENOENT;  // another file took the name
        return -1;
    }
    return fd;
}

// What is at a name to be moved, held open: a regular file for reading where
// this process may read it (so that its access can be given, and a folder it
// may not read synced through it), anything else (a link, a folder) as a
// name only. fd -1, with errno, when nothing can be opened there.
struct MovedFile {
    int fd = -1;
    bool readable = false;
    struct stat own {};

    explicit MovedFile(const Holder& at) {
        fd = openat(at.folder, at.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 || fstat(fd, &own) != 0 || !S_ISREG(own.st_mode)) return;
        const int file = reopenForReading(fd, at.folder, at.name.c_str(), own);
        if (file < 0) return;
        close(fd);
        fd = file;
        readable = true;
    }
    ~MovedFile() {
        if (fd >= 0) close(fd);
    }
    MovedFile(const MovedFile&) = delete;
    MovedFile& operator=(const MovedFile&) = delete;
};

// A file's own access, kept to be put back where another's could not be
// given whole: owner, group, mode and access ACL (empty: none).
struct OwnAccess {
    struct stat info {};
    std::vector<unsigned char> acl;
};

// False where the mode or whether there is an ACL cannot be read.
bool readOwnAccess(int fd, OwnAccess* access) {
    return fstat(fd, &access->info) == 0 &&
           save_steps::readAcl(fd, file_access::kAccessAttribute, access->acl) != save_steps::Acl::Unknown;
}

// 0, or the errno of the step that failed. The owner and group first: a
// change of either clears the set-id bits the mode then restores.
int putBack(int fd, const OwnAccess& access) {
    if (fchown(fd, access.info.st_uid, access.info.st_gid) != 0) return errno;
    if (access.acl.empty()) {
        if (fremovexattr(fd, file_access::kAccessAttribute) != 0 && errno != ENODATA && errno != EOPNOTSUPP)
            return errno;
    } else if (fsetxattr(fd, file_access::kAccessAttribute, access.acl.data(), access.acl.size(), 0) != 0) {
        return errno;
    }
    return fchmod(fd, access.info.st_mode & 07777) == 0 ? 0 : errno;
}

// Moves `source` to the free name `target` in another folder: only while the
// name is free (RENAME_NOREPLACE; where the file system has no such flag, a
// check right before a plain rename, as save_steps falls back to). 0, or
// EEXIST where the name was taken, or the errno.
int moveToFreeName(const Holder& source, const Holder& target) {
    if (renameat2(source.folder, source.name.c_str(), target.folder, target.name.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st {};
    if (fstatat(target.folder, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return renameat(source.folder, source.name.c_str(), target.folder, target.name.c_str()) == 0 ? 0 : errno;
}

// Moves a file (or a folder) as rename does, the target's folder synced
// after (a failed sync has no Windows report: the move is made). Without
// MOVEFILE_REPLACE_EXISTING only to a name still free when the move is made:
// what appears there meanwhile stays, and the call fails with
// ERROR_ALREADY_EXISTS (in one folder, save_steps::putInPlace's free-name
// step). A folder is never replaced. A file CreateFileW made private gets
// what a plain create at the new name gives (save_steps::giveAccess with no
// model) before it moves, and its own back where the move fails; any other
// keeps its access.
PE_WINAPI BOOL MoveFileExW(const char16_t* from, const char16_t* to, DWORD flags) {
    if (!from || !to || (flags & ~(kMoveReplaceExisting | kMoveCopyAllowed | kMoveWriteThrough))) {
        failWith(kErrorInvalidParameter);
        return 0;
    }
    if (replaceFault() == ReplaceFault::LostStuck) { failWith(kErrorAccessDenied); return 0; }
    const Holder source(utf8OfWideName(from));
    if (source.folder < 0) { failWithErrno(); return 0; }
    const Holder target(utf8OfWideName(to));
    if (target.folder < 0) { failWithErrno(); return 0; }
    const bool replace = (flags & kMoveReplaceExisting) != 0;
    struct stat info {};
    const bool taken = fstatat(target.folder, target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (taken) {
        if (!replace) { failWith(kErrorAlreadyExists); return 0; }
        if (S_ISDIR(info.st_mode)) { failWith(kErrorAccessDenied); return 0; }  // a folder is never replaced
    } else if (errno != ENOENT) {
        failWithErrno();
        return 0;
    }
    const MovedFile file(source);
    if (file.fd < 0) { failWithErrno(); return 0; }
    const bool made = S_ISREG(file.own.st_mode) && madePrivate(file.own);
    OwnAccess had;
    if (made) {
        const bool known = file.readable && readOwnAccess(file.fd, &had);
        const int error = known ? save_steps::giveAccess(file.fd, target.folder, nullptr) : EACCES;
        if (error != 0) {
            if (known) putBack(file.fd, had);
            failWith(windowsError(error));
            return 0;
        }
    }
    DWORD failure = 0;
    if (!replace && source.sameFolderAs(target)) {
        const save_steps::Placement placed =
            save_steps::putInPlace(target.folder, source.name.c_str(), target.name.c_str(), file.fd, nullptr);
        if (placed.placed != save_steps::Placed::Yes)
            failure = placed.placed == save_steps::Placed::Failed ? windowsError(placed.error) : kErrorAlreadyExists;
    } else {
        const int error = replace ? (renameat(source.folder, source.name.c_str(), target.folder,
                                              target.name.c_str()) == 0 ? 0 : errno)
                                  : moveToFreeName(source, target);
        if (error != 0) failure = error == EEXIST ? kErrorAlreadyExists : windowsError(error);
        else save_steps::syncFolder(target.folder, file.fd);  // a failure has no Windows report
    }
    if (failure != 0) {
        if (made) putBack(file.fd, had);  // private again under its own name
        failWith(failure);
        return 0;
    }
    if (made) forgetPrivate(file.own);
    if (taken && S_ISREG(info.st_mode) && (info.st_dev != file.own.st_dev || info.st_ino != file.own.st_ino))
        forgetPrivate(info);  // replaced
    return 1;
}

// The replaced file's access (save_steps::giveAccess: owner, group, mode and
// access ACL where this process may give them, narrowed where it may not)
// goes to the replacement, which then takes its name through
// save_steps::putInPlace (the two names exchanged, what comes out checked
// to be the file whose access was given, the folder synced), as Windows
// keeps the replaced file's attributes and security. The replaced file must
// be a regular file that is not read-only, that this user may write and
// that may be replaced (save_steps::kindAt: not append-only or immutable,
// not another owner's in a sticky folder); the replacement a regular file
// in the same folder (where our DLLs make it; anywhere else is
// ERROR_INVALID_PARAMETER); no backup file.
//
// Where the access cannot be given the call fails (ERROR_ACCESS_DENIED) and
// the replacement is not moved; with REPLACEFILE_IGNORE_MERGE_ERRORS or
// REPLACEFILE_IGNORE_ACL_ERRORS, as Windows documents, the replacement takes
// the name with its own access: the owner, group, mode and access ACL it had
// before the call, read first and put back after the failed giving (where
// they cannot be read or put back the call fails, ERROR_ACCESS_DENIED).
// Whatever fails leaves both names as they were (but for the test
// setting QSM_WIN32_REPLACE_FAULT, above), and where another process moved
// names in the folder meanwhile the call fails with
// ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the names are not as they were, and
// the caller must remove nothing.
PE_WINAPI BOOL ReplaceFileW(const char16_t* replaced, const char16_t* replacement, const char16_t* backup,
                            DWORD flags, void* exclude, void* reserved) {
    if (!replaced || !replacement || backup || exclude || reserved ||
        (flags & ~(kReplaceWriteThrough | kReplaceIgnoreMergeErrors | kReplaceIgnoreAclErrors))) {
        failWith(kErrorInvalidParameter);
        return 0;
    }
    const Holder target(utf8OfWideName(replaced));
    if (target.folder < 0) { failWithErrno(); return 0; }
    const Holder source(utf8OfWideName(replacement));
    if (source.folder < 0) { failWithErrno(); return 0; }
    if (!source.sameFolderAs(target)) { failWith(kErrorInvalidParameter); return 0; }
    struct stat kept {};
    const save_steps::Kind kind = save_steps::kindAt(target.folder, target.name.c_str(), &kept);
    // Windows asks for the right to write the replaced file: a file this
    // user may not write is refused, whatever its read-only attribute.
    if (kind != save_steps::Kind::Writable || !(kept.st_mode & 0222)) {
        if (kind == save_steps::Kind::Unknown) failWithErrno();
        else failWith(kind == save_steps::Kind::Missing ? kErrorFileNotFound : kErrorAccessDenied);
        return 0;
    }
    const MovedFile file(source);
    if (file.fd < 0) { failWithErrno(); return 0; }
    if (!file.readable) { failWith(kErrorAccessDenied); return 0; }  // no regular file, or not readable
    const bool ignoreMergeErrors = (flags & (kReplaceIgnoreMergeErrors | kReplaceIgnoreAclErrors)) != 0;
    OwnAccess had;
    if (ignoreMergeErrors && !readOwnAccess(file.fd, &had)) { failWith(kErrorAccessDenied); return 0; }
    const save_steps::Replaced replacedFile = save_steps::readReplaced(target.folder, target.name.c_str(), kept);
    if (save_steps::giveAccess(file.fd, target.folder, &replacedFile) == 0) {
        forgetPrivate(file.own);  // complete, with the replaced file's access for good
    } else if (!ignoreMergeErrors || putBack(file.fd, had) != 0) {
        failWith(kErrorAccessDenied);
        return 0;
    }
    if (replaceFault() != ReplaceFault::None) {
        if (unlinkat(target.folder, target.name.c_str(), 0) != 0) { failWithErrno(); return 0; }
        forgetPrivate(kept);
        failWith(kErrorUnableToMoveReplacement);
        return 0;
    }
    const save_steps::Placement placed =
        save_steps::putInPlace(target.folder, source.name.c_str(), target.name.c_str(), file.fd, &replacedFile);
    switch (placed.placed) {
    case save_steps::Placed::Yes:
        // The old file left under the replacement's name (oldKept) or a
        // folder not synced (notSynced) has no Windows report: the
        // replacement holds the name, which is what the caller asked.
        forgetPrivate(file.own);
        forgetPrivate(kept);  // replaced
        return 1;
    case save_steps::Placed::Refused:
    case save_steps::Placed::Taken:
    case save_steps::Placed::Changed: failWith(kErrorAccessDenied); return 0;  // both names as they were
    case save_steps::Placed::Failed: failWith(windowsError(placed.error)); return 0;
    case save_steps::Placed::Moved: failWith(kErrorUnableToMoveReplacement2); return 0;
    }
    failWith(kErrorGenFailure);
    return 0;
}

PE_WINAPI BOOL DeleteFileW(const char16_t* name) {
    if (!name) { failWith(kErrorInvalidParameter); return 0; }
    const std::string path = utf8OfWideName(name);
    struct stat info {};
    const bool seen = lstat(path.c_str(), &info) == 0;
    if (seen && S_ISDIR(info.st_mode)) { failWith(kErrorAccessDenied); return 0; }
    if (unlink(path.c_str()) != 0) { failWithErrno(); return 0; }
    if (seen && S_ISREG(info.st_mode)) forgetPrivate(info);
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

/*
 * The platform layer beneath FileReplacement and file reading. NativeFolder addresses entries
 * relative to the target's folder, a stored prefix on Windows or an O_PATH descriptor on Linux,
 * and NativeFile owns the open handle or descriptor. FileReplacement calls them in this order:
 * openHolderOf, kindOf, createNew for the temporary, writeAll, giveAccess, flushToDisk, replace,
 * and removeCreated after a failure. On Linux, createNew records the temporary's device and inode
 * for removeCreated, and giveAccess stores the replaced file's state in the NativeFile for replace
 * to use. unpredictableBits supplies the random part of temporary names.
 */
#include "displays/files/native_file.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "displays/files/posix/save_steps.h"
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace {

// splitmix64's output function: every input bit reaches every output bit.
uint64_t mixed(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Advanced on each mixedProcessState call, so two calls within one clock tick still mix in
// different values.
std::atomic<uint32_t> g_drawCount{0};

// What a process knows only of itself: a clock reading, its ids, a count of
// draws and an address (laid out anew at every load), mixed.
uint64_t mixedProcessState(uint64_t clock, uint64_t ids) {
    uint64_t x = mixed(clock);
    x = mixed(x ^ ids);
    // Relaxed ordering suffices: only the distinct count matters, not its order against other
    // memory.
    x = mixed(x ^ g_drawCount.fetch_add(1, std::memory_order_relaxed));
    return mixed(x ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&g_drawCount)));
}

}  // namespace

#if defined(_WIN32)

#if !defined(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
#define ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 1177L
#endif

uint64_t unpredictableBits() {
    LARGE_INTEGER ticks{};
    QueryPerformanceCounter(&ticks);
    // The process id fills the high 32 bits and the thread id the low ones, so two threads of one
    // process mix in different values.
    return mixedProcessState(static_cast<uint64_t>(ticks.QuadPart),
                             (static_cast<uint64_t>(GetCurrentProcessId()) << 32) | GetCurrentThreadId());
}

bool NativeFolder::openHolderOf(const FilePath& path, Name* name) {
    close();
    if (!path.usable()) return false;
    const Name& full = path.native();
    // Any of '/', '\' or ':' ends the folder part, so "E:dump.txt" splits into "E:" and
    // "dump.txt". With none, the folder prefix is empty.
    const size_t nameStart = full.find_last_of(L"/\\:") + 1;  // npos + 1 = 0
    // A path ending in a separator names no file, so it is refused.
    if (nameStart == full.size()) return false;
    folder_ = full.substr(0, nameStart);
    *name = full.substr(nameStart);
    open_ = true;
    return true;
}

void NativeFolder::close() {
    open_ = false;
    folder_.clear();
}

PathKind NativeFolder::kindOf(const Name& name) const {
    if (!open_) return PathKind::Unknown;
    const DWORD attributes = GetFileAttributesW(pathOf(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // Only a not-found error counts as Missing. Any other failure, such as denied access,
        // gives Unknown, which FileReplacement refuses.
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? PathKind::Missing
                                                                                  : PathKind::Unknown;
    }
    // Directories and devices are tested before reparse points, so a directory junction reports
    // Other; both kinds are refused either way.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return PathKind::Other;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return PathKind::Link;
    // A read-only file becomes ProtectedFile, which FileReplacement treats as not replaceable.
    return (attributes & FILE_ATTRIBUTE_READONLY) ? PathKind::ProtectedFile : PathKind::RegularFile;
}

NativeFolder::Created NativeFolder::createNew(const Name& name, NativeFile& file) const {
    file.close();
    if (!open_) return Created::Failed;
    // CREATE_NEW fails when the name exists, and share mode 0 keeps anyone else from opening the
    // file while it is held.
    HANDLE h = CreateFileW(pathOf(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Both "exists" codes become NameTaken, so the constructor tries another random name. Any
        // other error stops the attempts.
        return (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) ? Created::NameTaken : Created::Failed;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {  // a device name: not ours to remove
        CloseHandle(h);
        return Created::Failed;
    }
    file.handle_ = h;
    return Created::Yes;
}

// Nothing is applied here: on Windows, ReplaceFileW carries the replaced file's security over in
// replace(). This call only confirms that the state is usable.
bool NativeFolder::giveAccess(const Name&, NativeFile& file) const { return open_ && file.isOpen(); }

NativeFolder::Replaced NativeFolder::replace(const Name& from, const Name& to, NativeFile& file) const {
    if (!open_ || !file.close()) return Replaced::No;  // Windows moves no file that is open
    const Name source = pathOf(from), target = pathOf(to);
    // With flags 0, MoveFileExW will not overwrite, so a name that appears after the check makes
    // the move fail instead of destroying that file.
    if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES)  // nothing to keep; never replaces
        return MoveFileExW(source.c_str(), target.c_str(), 0) ? Replaced::Yes : Replaced::No;
    // No REPLACEFILE_IGNORE_MERGE_ERRORS or _ACL_ERRORS: with them Windows
    // puts the new file in place with its own security where the replaced
    // file's cannot be merged, which may give it to more people than the old
    // file did. Without them that fails the save, the old file as it was.
    if (ReplaceFileW(target.c_str(), source.c_str(), nullptr, 0, nullptr, nullptr)) return Replaced::Yes;
    switch (GetLastError()) {
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:  // the replaced file is gone; the new one still has its temporary name
        // TargetLost tells FileReplacement to leave the temporary, now the only copy, in place.
        return MoveFileExW(source.c_str(), target.c_str(), 0) ? Replaced::Yes : Replaced::TargetLost;
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:  // the names are not as they were: whatever `from` now holds stays
        return Replaced::TargetLost;
    default: return Replaced::No;  // both names as they were
    }
}

bool NativeFolder::removeCreated(const Name& name, const NativeFile&) const {
    // Windows removes by name alone; the NativeFile is not consulted.
    return open_ && DeleteFileW(pathOf(name).c_str()) != 0;
}

bool NativeFile::openRegularForReading(const FilePath& path) {
    close();
    if (!path.usable()) return false;
    // These share flags let other programs keep reading, writing or deleting the file while it is
    // open here.
    HANDLE h = CreateFileW(path.native().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // Devices and pipes are refused, so only disk files are read.
    if (GetFileType(h) != FILE_TYPE_DISK) {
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
        // Each chunk is capped at 2^30 so it fits a DWORD. A write that reports 0 bytes is a
        // failure, since retrying it could loop forever.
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
        // A read of 0 bytes before count is reached means the end of the file. It is still a
        // success, with *got below count.
        if (read == 0) break;  // the end
        *got += read;
    }
    return true;
}

bool NativeFile::flushToDisk() { return handle_ && FlushFileBuffers(handle_) != 0; }

bool NativeFile::close() {
    if (!handle_) return false;
    // The handle is cleared even when CloseHandle fails, so it is never closed twice.
    const bool closed = CloseHandle(handle_) != 0;
    handle_ = nullptr;
    return closed;
}

#else

uint64_t unpredictableBits() {
    uint64_t bits = 0;
    // With GRND_NONBLOCK the call returns an error instead of waiting for entropy. A short result
    // also falls back to the mixed process state.
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits)) return bits;
    // No random bytes yet (early at boot) or no such call: the process's own state.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The monotonic clock is folded into one nanosecond count before mixing.
    return mixedProcessState(static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec),
                             static_cast<uint64_t>(getpid()));
}

bool NativeFolder::openHolderOf(const FilePath& path, Name* name) {
    close();
    if (!path.usable()) return false;
    const Name& full = path.native();
    // Only '/' separates folders here. A '\' is part of the name.
    const size_t nameStart = full.find_last_of('/') + 1;  // npos + 1 = 0
    if (nameStart == full.size()) return false;
    // A bare name has "." as its folder, the current directory.
    const Name folder = nameStart == 0 ? Name(".") : full.substr(0, nameStart);
    // An O_PATH descriptor only serves as the base for the later *at calls. O_CLOEXEC keeps it out
    // of child processes.
    fd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return false;
    *name = full.substr(nameStart);
    return true;
}

void NativeFolder::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

PathKind NativeFolder::kindOf(const Name& name) const {
    if (fd_ < 0) return PathKind::Unknown;
    switch (save_steps::kindAt(fd_, name.c_str())) {
    case save_steps::Kind::Missing: return PathKind::Missing;
    case save_steps::Kind::Writable: return PathKind::RegularFile;
    case save_steps::Kind::Protected:
    // Both save_steps refusals map to ProtectedFile, which replaceableTargetKind turns into
    // Unknown.
    case save_steps::Kind::Unreplaceable: return PathKind::ProtectedFile;
    case save_steps::Kind::Link: return PathKind::Link;
    case save_steps::Kind::Other: return PathKind::Other;
    case save_steps::Kind::Unknown: break;
    }
    // Kind::Unknown, and any value the switch does not list, give Unknown.
    return PathKind::Unknown;
}

NativeFolder::Created NativeFolder::createNew(const Name& name, NativeFile& file) const {
    file.close();
    if (fd_ < 0) return Created::Failed;
    const int fd = save_steps::createPrivate(fd_, name.c_str());
    // errno as left by createPrivate tells a taken name, which the constructor retries, from any
    // other error.
    if (fd < 0) return errno == EEXIST ? Created::NameTaken : Created::Failed;
    struct stat own {};
    if (fstat(fd, &own) != 0) {  // cannot happen on a new descriptor; without its identity it is not removed
        ::close(fd);
        return Created::Failed;
    }
    // The device and inode recorded here let removeCreated delete only this very file, not another
    // file that later takes its name.
    file.fd_ = fd;
    file.device_ = own.st_dev;
    file.inode_ = own.st_ino;
    return Created::Yes;
}

bool NativeFolder::giveAccess(const Name& target, NativeFile& file) const {
    if (fd_ < 0 || file.fd_ < 0) return false;
    struct stat st {};
    switch (save_steps::kindAt(fd_, target.c_str(), &st)) {
    // The target is examined again now, after the last write, so the access given matches its
    // current state. A name gone missing since the start is treated as a fresh create.
    case save_steps::Kind::Missing: file.replaces_ = false; break;
    case save_steps::Kind::Writable:
        file.replaces_ = true;
        // The state read here is kept in the NativeFile and passed on to putInPlace, which by
        // save_steps.h refuses a target changed since.
        file.replaced_ = save_steps::readReplaced(fd_, target.c_str(), st);
        break;
    // A link, a protected file or any other kind now at the name fails the save.
    default: return false;
    }
    return save_steps::giveAccess(file.fd_, fd_, file.replaces_ ? &file.replaced_ : nullptr) == 0;
}

NativeFolder::Replaced NativeFolder::replace(const Name& from, const Name& to, NativeFile& file) const {
    if (fd_ < 0 || file.fd_ < 0) return Replaced::No;
    const save_steps::Placement placed = save_steps::putInPlace(fd_, from.c_str(), to.c_str(), file.fd_,
                                                                file.replaces_ ? &file.replaced_ : nullptr);
    // Closed after the exchange, which uses it; the file was synced before
    // it, which reports any write error a close could.
    file.close();
    if (placed.placed != save_steps::Placed::Yes) return Replaced::No;
    // YesWithFaults means the file is in place but a later step failed. FileReplacement then keeps
    // the temporary's name unremoved and returns false.
    return placed.faulty() ? Replaced::YesWithFaults : Replaced::Yes;
}

bool NativeFolder::removeCreated(const Name& name, const NativeFile& file) const {
    struct stat own {};
    own.st_dev = file.device_;
    own.st_ino = file.inode_;
    // An inode of 0 means createNew recorded no identity, so nothing is removed.
    return fd_ >= 0 && file.inode_ != 0 && save_steps::removeOwn(fd_, name.c_str(), own) == 0;
}

bool NativeFile::openRegularForReading(const FilePath& path) {
    close();
    if (!path.usable()) return false;
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The fstat test below then refuses anything that
    // is not a regular file.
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

bool NativeFile::isOpen() const { return fd_ >= 0; }

bool NativeFile::writeAll(const void* bytes, size_t count) {
    if (fd_ < 0) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t written = write(fd_, p, std::min<size_t>(count, 1u << 30));
        // A write interrupted by a signal is retried. A result of 0 or another error fails, so the
        // loop cannot spin.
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
        // A read interrupted by a signal is retried instead of failing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;  // the end
        *got += static_cast<size_t>(n);
    }
    return true;
}

// fsync both puts the data on the disk and reports a delayed write error before the file is moved
// into place.
bool NativeFile::flushToDisk() { return fd_ >= 0 && fsync(fd_) == 0; }

bool NativeFile::close() {
    if (fd_ < 0) return false;
    const bool closed = ::close(fd_) == 0;  // after a failed close the descriptor is gone all the same
    fd_ = -1;
    return closed;
}

#endif

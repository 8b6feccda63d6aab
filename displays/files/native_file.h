#pragma once
// The platform's own file calls under the file layer: POSIX descriptors on
// Linux, the wide Windows API (CreateFileW, ReadFile, WriteFile, ...) in the
// Windows build; no C runtime streams. Nothing here blocks on a FIFO or a
// device: reading opens without waiting and keeps only regular files, and
// writing only ever creates a new file.
//
// Not real-time: file I/O, for GUI callbacks and triggered dumps.
#include <cstddef>
#include <cstdint>

#include "displays/files/file_path.h"

// What a name itself is; a symbolic link is not followed. A protected file
// is a regular file this process may not write (Windows: read-only).
enum class PathKind { Missing, RegularFile, ProtectedFile, Link, Other, Unknown };
PathKind pathKind(const FilePath& path);

// Renames `from` over `to`, replacing `to` when it exists (POSIX rename;
// MoveFileExW with MOVEFILE_REPLACE_EXISTING): a link at `to` is replaced
// itself, never what it points at.
bool renameReplacing(const FilePath& from, const FilePath& to);
// Removes a file (unlink; DeleteFileW).
bool removeFile(const FilePath& path);
// A number that tells this process's temporary file names from those of
// other processes running now (the process id; on Windows the calling
// thread's id, unique system-wide as long as the thread runs).
uint32_t processNameTag();

class NativeFile {
public:
    NativeFile() = default;
    ~NativeFile() { close(); }
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    // Opens an existing file for reading, following links, without waiting
    // for a FIFO's writer or a device; keeps it only when it is a regular
    // file (Windows: one GetFileType reports as a disk file).
    bool openRegularForReading(const FilePath& path);
    // Creates a file that does not exist yet (no link at the name is
    // followed) for writing; permissions 0666 less the umask.
    bool createNew(const FilePath& path);

    bool isOpen() const;
    // Writes all bytes; false when any part fails.
    bool writeAll(const void* bytes, size_t count);
    // Reads until `count` bytes or the end of the file; *got is the number
    // read. False on a read error.
    bool readUpTo(void* bytes, size_t count, size_t* got);
    // Asks the system to put the written bytes on the disk (fsync,
    // FlushFileBuffers).
    bool flushToDisk();
    // Closes; true when the file was open and closed without an error.
    bool close();

private:
#if defined(_WIN32)
    void* handle_ = nullptr;  // null when closed
#else
    int fd_ = -1;
#endif
};

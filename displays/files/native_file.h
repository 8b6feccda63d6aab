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

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>

#include "displays/files/posix/save_steps.h"
#endif

// What a name itself is; a symbolic link is not followed. A protected file
// is a regular file this process may not write (Windows: read-only).
enum class PathKind { Missing, RegularFile, ProtectedFile, Link, Other, Unknown };

// 64 bits no other process can foresee, for temporary file names: the
// system's random bytes (getrandom) on Linux; in the Windows build, where
// only kernel32 may be imported, the performance counter, the process and
// thread ids, a counter and an address through a 64-bit mixer.
uint64_t unpredictableBits();

class NativeFile;

// The folder that holds a file, held open, and names in it: a save's calls
// on its target and its temporary file. On Linux a descriptor of the folder
// and the *at calls, so that a full path near the system's limit still
// works (only the folder's path is resolved, once); in the Windows build the
// folder's part of the path. No call follows a symbolic link at a name.
class NativeFolder {
public:
    using Name = FilePath::Native;

    NativeFolder() = default;
    ~NativeFolder() { close(); }
    NativeFolder(const NativeFolder&) = delete;
    NativeFolder& operator=(const NativeFolder&) = delete;

    // Opens the folder that holds `path` (the working folder when the path
    // has no folder part) and gives the file's own name; false when the
    // folder cannot be opened or the name is empty.
    bool openHolderOf(const FilePath& path, Name* name);
    void close();

    // What is at `name`. A regular file that cannot be replaced (Linux: an
    // append-only or immutable file, a file mounted over the name, a sticky
    // folder's file of another owner; any name in an append-only folder)
    // counts as protected.
    PathKind kindOf(const Name& name) const;
    enum class Created { Yes, NameTaken, Failed };
    // Creates `name`, which must not exist (a link at it included), for
    // writing: on Linux readable and writable by this process's user alone
    // (0600) until giveAccess(), so that no one else reads a partial save.
    // The Windows build, which may import only kernel32, cannot make it so:
    // the file gets the folder's inherited access like any new file (under
    // the PE loader, whose CreateFileW makes a new file private, 0600 until
    // it is put in place).
    Created createNew(const Name& name, NativeFile& file) const;
    // Gives the complete `file` the access the save leaves, once its last
    // byte is written: on Linux what the regular file at `target` gave, and
    // to no one more (save_steps::giveAccess: owner, group, mode and access
    // ACL; where one of them cannot be kept, no one it covered gains), or
    // exactly what a plain create there gives where the name is missing. The Windows build keeps the
    // replaced file's attributes and security in replace() instead, where a
    // failure to merge them fails the save.
    bool giveAccess(const Name& target, NativeFile& file) const;
    enum class Replaced {
        Yes,            // `to` holds the new file
        No,             // both names as they were (or, on Linux, moved by another process: nothing removed)
        YesWithFaults,  // Linux: `to` holds the new file, but a step after the exchange failed: what it
                        // held could not be removed (it keeps the name `from`) or looked at (it may keep
                        // it), what another process put at `to` at the last moment could not be put back
                        // (it has the name `from`), or the folder could not be synced
        TargetLost,     // Windows: the names are not as they were and nothing may be removed: ReplaceFileW
                        // removed `to` and `from` could not be moved in its place (`from` holds the only
                        // copy), or it failed with ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 (the replaced file
                        // has another name, or another process moved names meanwhile)
    };
    // Puts the complete, synced `file`, created as `from`, in the place of
    // `to`, which must be a regular file or missing, and closes it. Linux:
    // save_steps::putInPlace (an atomic exchange checked after the fact:
    // what is not the file giveAccess() read by then is put back, never
    // replaced; the folder synced after). Windows: ReplaceFileW when `to` exists (it keeps
    // the replaced file's attributes and security, and fails where it cannot
    // merge them: no REPLACEFILE_IGNORE_* flag), MoveFileExW when it does not
    // (which never replaces a file that appeared meanwhile).
    Replaced replace(const Name& from, const Name& to, NativeFile& file) const;
    // Removes `name`, which `file` created: on Linux only while the name
    // still holds that file, whether or not it is open.
    bool removeCreated(const Name& name, const NativeFile& file) const;

private:
#if defined(_WIN32)
    bool open_ = false;
    Name folder_;  // with its closing separator; empty for the working folder
    Name pathOf(const Name& name) const { return folder_ + name; }
#else
    int fd_ = -1;
#endif
};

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
    friend class NativeFolder;
#if defined(_WIN32)
    void* handle_ = nullptr;  // null when closed
#else
    int fd_ = -1;
    // Of the file createNew() made, kept after the close.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    // What NativeFolder::giveAccess() gave the file the access of: a regular
    // file (its fstatat and access ACL), or a free name; replace() puts it
    // in place only over that same file with that same access, or on a name
    // still free.
    bool replaces_ = false;
    save_steps::Replaced replaced_;
#endif
};

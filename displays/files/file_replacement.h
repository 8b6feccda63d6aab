#pragma once
// FileReplacement: a save that replaces its target only once the new content
// is complete, so that a failed save never destroys anything.
//
// The content goes to a new temporary file in the target's folder, named
// "." + the target's name + "." + 13 random characters + ".tmp" (only the
// name's first 32 units when the whole would pass 255), created exclusively,
// following no link, with up to 100 names tried; every write is checked.
// On Linux the temporary is readable by this process's user alone (0600)
// until complete, and every call goes through a descriptor of the folder,
// so a target whose full path is near the system's limit is saved too.
// replaceTarget() writes the last bytes, then gives the file what the
// regular file it replaces gave, and to no one more (its owner and group
// where they can be given back, its mode with the set-id bits and its
// access ACL; where one of them cannot be kept, no one it covered gains
// access: save_steps.h; exactly what a plain create gives, a folder's
// default ACL included, where the name was missing; the Windows build has
// ReplaceFileW keep the replaced file's attributes and security, or fail),
// puts it on the disk and in the target's place: on Linux by the atomic
// exchange of save_steps.h, which never replaces a link planted at the last
// moment nor a target changed since its access was read, then syncs the
// folder, and closes it. After any failure, and when the object ends
// without replaceTarget(), the temporary file is removed (on Linux only
// while its name still holds it) and nothing else: an existing target keeps
// every byte (on Windows, should ReplaceFileW lose the target and the
// temporary then fail to move, the temporary holds the only copy and
// stays).
//
// A save replaces only a regular file this process may write and replace,
// or creates a missing name. Anything else at the name is refused before
// anything is created: a symbolic link (Windows: a reparse point; never
// followed, never replaced), a folder, a FIFO, a device, a socket, a file
// this process may not write (Windows: read-only), judged as opening it for
// writing would (root may write a file of mode 0444), and on Linux an
// append-only or immutable file, a file mounted over the name, a file in a
// sticky folder that the process may not replace, and any name in an
// append-only folder.
//
// Text mode writes "\n" as the platform's line end ("\r\n" on Windows), as
// the C runtime's text mode does.
//
// Not real-time: allocates a write buffer and does file I/O.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "displays/files/file_path.h"
#include "displays/files/native_file.h"

class FileReplacement {
public:
    enum class Mode { Binary, Text };

    explicit FileReplacement(const FilePath& target, Mode mode = Mode::Binary);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // True once anything failed (the target refused, the temporary file not
    // created, a write); later writes then do nothing and replaceTarget() is false.
    bool failed() const { return failed_; }

    void write(const void* bytes, size_t count);
    void putText(const char* text);
    // printf-style text of any length.
    void print(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    // True when the target now holds exactly what was written and every
    // step after it succeeded. False also where the target holds it but the
    // old file could not be removed (it keeps the temporary's hidden name)
    // or the folder could not be synced (the save may not survive a crash).
    bool replaceTarget();

private:
    bool flushBuffer();
    // The target's kind when a save may replace it (Missing or RegularFile), otherwise Unknown.
    PathKind replaceableTargetKind() const;
    void fail();

    NativeFolder folder_;
    NativeFolder::Name targetName_;
    NativeFolder::Name temporaryName_;
    NativeFile file_;
    std::vector<uint8_t> buffer_;
    Mode mode_;
    bool failed_;
    bool created_;
};

// The one-shot form: the whole content at once.
bool replaceFile(const FilePath& target, const void* bytes, size_t count);

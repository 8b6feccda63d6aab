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
// replaceTarget() writes the last bytes, then gives the file the
// permissions, owner and group of the regular file it replaces (the group
// alone where the owner cannot be given back; set-id bits kept; a new
// file's permissions where the name was missing; the Windows build keeps
// the replaced file's attributes and security), puts it on the disk, closes
// it and puts it in the target's place: on Linux by the atomic exchange of
// save_steps.h, which never replaces a link planted at the last moment,
// then syncs the folder. After any failure, and when the object ends
// without replaceTarget(), the temporary file is removed and nothing else:
// an existing target keeps every byte (on Windows, should ReplaceFileW lose
// the target and the temporary then fail to move, the temporary holds the
// only copy and stays).
//
// A save replaces only a regular file this process may write, or creates a
// missing name. Anything else at the name is refused before anything is
// created: a symbolic link (Windows: a reparse point; never followed, never
// replaced), a folder, a FIFO, a device, a socket, and a file this process
// may not write (Windows: read-only), judged as opening it for writing
// would (root may write a file of mode 0444).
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

    // True when the target now holds exactly what was written.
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

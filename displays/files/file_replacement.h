#pragma once
// FileReplacement: a save that replaces its target only once the new content
// is complete, so that a failed save never destroys anything.
//
// The content goes to a new temporary file in the target's folder (named
// "." + the target's name + ".<tag>.tmp", created exclusively, following no
// link); every write is checked. replaceTarget() puts the file on the disk,
// closes it and renames it over the target. After any failure, and when the
// object ends without replaceTarget(), the temporary file is removed and
// nothing else: an existing target keeps every byte. A target that exists
// and is not a regular file (a folder, a FIFO, a device, a socket), and a
// file this process may not write (read-only), are refused before anything
// is created; a symbolic link at the target's name is replaced itself, never
// what it points at. The new file has the permissions of a new file (0666
// less the umask), not those of the file it replaces.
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
    void fail();

    FilePath target_;
    FilePath temporary_;
    NativeFile file_;
    std::vector<uint8_t> buffer_;
    Mode mode_;
    bool failed_;
    bool created_;
};

// The one-shot form: the whole content at once.
bool replaceFile(const FilePath& target, const void* bytes, size_t count);

#pragma once
// A file written under a new name and put in its target's place only once
// complete: the trusted writers' pattern. What a save replaces: a regular
// file the process may write (as open() for writing would allow it), or
// nothing (a missing name). Anything else at the name (a symbolic link,
// never followed nor replaced, a folder, a FIFO, a device, a socket) and a
// regular file the process may not write are refused before anything is
// created, without opening the target.
//
// The new file is created exclusively beside the target under a random name,
// ".<name>.<12 hex digits>.tmp" (the name cut, at a character boundary, so
// that the whole stays within NAME_MAX), every write is checked, finish()
// flushes it and commit() gives it the target's mode, owner and group (the
// owner and group where the process may set them) and renames it over the
// target. Until then the target is left as it was; on any failure, or when
// the object goes without a commit, only the new file is removed. All of it
// works relative to the target's folder, so a path near PATH_MAX is saved as
// any other. While it exists the new file is in the table InterruptedRun
// empties on SIGINT, SIGTERM and SIGHUP.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

class ReplacingFile {
public:
    // Throws PatchError naming the target when it is refused or the new file
    // cannot be created beside it.
    explicit ReplacingFile(const std::string& target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Positioned I/O on the new file, as a stream library asks for it.
    // Writes are buffered; a failed write (a full disk, a size limit) is
    // remembered, makes later writes return 0 and makes finish() fail.
    int64_t write(const void* bytes, int64_t n);
    int64_t read(void* bytes, int64_t n);
    int64_t seek(int64_t offset, int whence);
    int64_t tell() const { return position_; }
    int64_t length();

    // A run's commit, in three steps, so that every output is complete and
    // every target checked before the first of them is replaced:
    // finish() writes every pending byte; throws PatchError naming the
    // target (after removing the new file) when any write failed.
    void finish();
    // Throws PatchError naming the target when it is refused now (something
    // else appeared at the name during the run); removes nothing.
    void confirmTarget() const;
    // Gives the finished file what the target has kept, closes it and
    // renames it over the target; throws PatchError (after removing the new
    // file) when the target is refused or the rename fails.
    void putInPlace();
    // The three steps for a save of its own.
    void commit();
    const std::string& target() const { return target_; }

private:
    // True when a file is there to replace, false when the name is free;
    // throws PatchError when the target is refused.
    bool checkTarget(struct stat& st) const;
    bool flush();
    void discard();
    [[noreturn]] void fail(const std::string& why);

    std::string target_;
    std::string name_;       // the target's name in its folder
    int folder_ = -1;        // the target's folder
    std::string temporary_;  // the new file's name in it
    int entry_ = -1;         // in the interrupted run's table
    int fd_ = -1;
    int64_t position_ = 0;    // the stream's position
    int64_t fileLength_ = 0;  // what the file holds, written or pending
    std::vector<unsigned char> pending_;  // bytes to be written at pendingStart_
    int64_t pendingStart_ = 0;
    bool failed_ = false;
};

}  // namespace standin

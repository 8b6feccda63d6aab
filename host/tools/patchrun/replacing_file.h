#pragma once
// A file written under a new name and put in its target's place only once
// complete: the trusted writers' pattern. The new file is created
// exclusively in the target's folder, every write is checked, close() flushes
// and closes it and commit() renames it over the target. Until then the target is left
// as it was; on any failure, or when the object goes without a commit, only
// the new file is removed. A target that exists and is not a regular file
// (a folder, a FIFO, a device, a symbolic link) is never replaced.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

class ReplacingFile {
public:
    // Throws PatchError naming the target when it is not a regular file or
    // the new file cannot be created beside it.
    explicit ReplacingFile(const std::string& target);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Positioned I/O on the new file, as a stream library asks for it.
    // Writes are buffered; a failed write (a full disk, a size limit) is
    // remembered and makes commit() fail.
    int64_t write(const void* bytes, int64_t n);
    int64_t read(void* bytes, int64_t n);
    int64_t seek(int64_t offset, int whence);
    int64_t tell() const { return position_; }
    int64_t length();

    // Flushes and closes the new file; throws PatchError naming the target
    // (after removing the new file) when any write or the close failed.
    void close();
    // Closes (if not yet done) and renames the new file over the target;
    // throws PatchError as close() does, and when the rename fails.
    void commit();
    const std::string& target() const { return target_; }

private:
    bool flush();
    void discard();

    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    int64_t position_ = 0;    // the stream's position
    int64_t fileLength_ = 0;  // what the file holds, written or pending
    std::vector<unsigned char> pending_;  // bytes to be written at pendingStart_
    int64_t pendingStart_ = 0;
    bool failed_ = false;
};

// Throws PatchError when `target` exists and is not a regular file.
void checkReplaceable(const std::string& target);

}  // namespace standin

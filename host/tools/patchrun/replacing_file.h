#pragma once
// A file written under a new name and put in its target's place only once
// complete: the trusted writers' pattern, by the steps of save_steps.h. What
// a save replaces: a regular file the process may write and replace, or
// nothing (a missing name). Anything else at the name (a symbolic link,
// never followed nor replaced, a folder, a FIFO, a device, a socket), a
// regular file the process may not write and one it may not replace (an
// append-only or immutable file, another owner's in a sticky folder) are
// refused before anything is created, without opening the target.
//
// The new file is created exclusively beside the target under a random name,
// ".<name>.<12 hex digits>.tmp" (the name cut, at a character boundary, so
// that the whole stays within NAME_MAX), readable and writable by the run's
// user alone (0600) until complete; every write is checked. finish() writes
// and syncs it; prepare() checks the target again and gives the file what
// the target gave and to no one more (owner, group, mode and access ACL,
// narrowed where one cannot be kept; what a plain create gives for a
// missing name), so that everything that can be known before an output is
// replaced is known; putInPlace() puts it in the target's place by
// save_steps.h's checked exchange (a link or anything else planted at the
// last moment, or a target whose mode, owner, group or ACL changed since
// prepare(), is put back and refused, never replaced), then syncs the
// folder. Until then the target is left as it was; on a failure of
// finish() or putInPlace(), on abandon(), or when the object goes, only the
// new file is removed, and only while its name still holds it; where even
// that fails the error says which file is left. All of it works relative
// to the target's folder, so a path near PATH_MAX is saved as any other.
// Saving needs a folder where the run may create a file: a writable target
// in a folder that refuses it is refused, naming the folder. While it
// exists the new file (or, for a moment after the exchange, the old one
// under the new file's name) is in the table InterruptedRun empties on a
// signal.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "displays/files/posix/save_steps.h"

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

    // A run's commit (run_commit.h), in three steps, so that every output is
    // complete and every target checked and every file given its access
    // before the first of them is replaced:
    // finish() writes every pending byte and syncs the file to the disk;
    // throws PatchError naming the target and saying why (a full disk, a
    // size limit) after removing the new file.
    void finish();
    // Checks the target again and gives the finished file what it gave
    // (save_steps.h), synced with it; throws PatchError naming the target
    // when it is refused now (something else appeared at the name during
    // the run) or its access cannot be given; removes nothing.
    void prepare();
    // Puts the prepared file in the target's place, syncs the folder and
    // closes it; throws PatchError naming the target (the target left as it
    // was, the new file removed: abandon() then says whether it could not
    // be) when the target is no longer what prepare() saw, and saying so
    // where another process moved names in the folder meanwhile (nothing
    // removed). A failure once the file is in
    // place (the old file not removed or not looked at, something planted
    // not put back, the folder not synced) is kept for faults() instead.
    void putInPlace();
    // What failed after the file was put in place, each part starting with
    // "; "; empty when nothing did. An old file not removed is named as the
    // hidden file that holds it only while that name still holds it (its
    // device and inode), as looked at now.
    std::string faults() const;
    // Removes the new file of a save that will not be put in place; "" or,
    // where it (now or at a failed putInPlace()) could not be removed, "; "
    // and what is left.
    std::string abandon();
    const std::string& target() const { return target_; }

private:
    // True when a file is there to replace, false when the name is free;
    // throws PatchError when the target is refused.
    bool checkTarget(struct stat& st) const;
    std::string notRegular() const;
    // A name in the target's folder as a path beside the target.
    std::string hiddenPath(const std::string& name) const;
    bool flush();
    // Removes the new file while its name holds it; "" or what is left (abandon()).
    std::string discard();
    // Both remove the new file and throw PatchError(why): fail() with what
    // is left added, refuse() keeping it for abandon().
    [[noreturn]] void fail(const std::string& why);
    [[noreturn]] void refuse(const std::string& why);

    std::string target_;
    std::string name_;       // the target's name in its folder
    int folder_ = -1;        // the target's folder
    std::string temporary_;  // the new file's name in it
    struct stat own_ {};     // the new file's identity: its name is removed only while it holds it
    int entry_ = -1;         // in the interrupted run's table
    int fd_ = -1;
    int64_t position_ = 0;    // the stream's position
    int64_t fileLength_ = 0;  // what the file holds, written or pending
    std::vector<unsigned char> pending_;  // bytes to be written at pendingStart_
    int64_t pendingStart_ = 0;
    bool failed_ = false;
    int error_ = 0;          // the errno of the failed write
    bool synced_ = false;    // finish() done, nothing written since
    bool prepared_ = false;  // prepare() done
    bool replaces_ = false;  // prepare() found a regular file at the target...
    save_steps::Replaced replaced_;  // ...this one, with this access ACL
    save_steps::Placement placed_;  // once put in place: what failed after it
    std::string hidden_;            // the temporary's name, which may hold the old file after the exchange
    std::string left_;              // what refuse() or abandon() could not remove, as abandon() says it
};

}  // namespace standin

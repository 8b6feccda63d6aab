/*
 * Writes an output under a random hidden name beside its target and moves it into the target's
 * place only on request, all relative to a descriptor for the target's folder. The constructor
 * checks the target and creates the new file. write, read and seek keep a stream position over a
 * 64 KiB buffer that pwrite empties at its recorded start offset. putInPlace refuses unless
 * prepare ran on an open file, and the new file stays named in the interrupted run's table until
 * it is removed or put in place. A failure removes only the new file, and what could not be
 * removed is carried in the error or kept in left_.
 */
#include "host/tools/patchrun/replacing_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "displays/files/posix/save_steps.h"
#include "host/core/quoted_text.h"
#include "host/tools/patchrun/interrupted_run.h"
#include "host/tools/patchrun/patch_file.h"

namespace standin {

namespace {

// Bytes gathered before one pwrite; write flushes each time the buffer fills to exactly this size.
constexpr size_t kPendingBytes = 1 << 16;
// Names tried before giving up, as mkstemp tries many: with 48 random bits
// a clash is already rare, so only a folder filled on purpose gets this far.
constexpr int kAttempts = 1000;
// Twelve hex digits carry the low 48 of the 64 random bits.
constexpr size_t kRandomDigits = 12;

// Prefers all 8 bytes from getrandom; on an error or short read it joins two 32-bit random_device
// draws.
uint64_t randomBits() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof bits, 0) == static_cast<ssize_t>(sizeof bits)) return bits;
    std::random_device device;
    return (uint64_t(device()) << 32) ^ device();
}

// ".<name>.<12 hex digits>.tmp", the name cut (never inside a UTF-8
// sequence) so that the whole fits in NAME_MAX.
std::string temporaryNameFor(const std::string& name, uint64_t random) {
    // Leading dot, separating dot, 12 digits and ".tmp" take 18 bytes; with NAME_MAX of 255, as on
    // Linux, 237 bytes of the name remain.
    const size_t room = NAME_MAX - (1 + 1 + kRandomDigits + 4);
    // A byte of the form 10xxxxxx continues a UTF-8 sequence, so keep steps back until name[keep]
    // begins a character and the cut drops that character whole; a name that already fits is kept
    // whole.
    size_t keep = std::min(name.size(), room);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    char digits[kRandomDigits + 1];
    // Masking to 48 bits means %012llx always prints exactly 12 digits, zero-padded, e.g.
    // "out.wav" becomes ".out.wav.00c3a19f04e2.tmp".
    std::snprintf(digits, sizeof digits, "%012llx",
                  static_cast<unsigned long long>(random & ((uint64_t(1) << (4 * kRandomDigits)) - 1)));
    return "." + name.substr(0, keep) + "." + digits + ".tmp";
}

}  // namespace

ReplacingFile::ReplacingFile(const std::string& target) : target_(target) {
    // "out/a.wav" gives folder "out" and name "a.wav"; "a.wav" gives folder "."; "/a.wav" has its
    // slash at 0 and gets "/" rather than an empty folder.
    const size_t slash = target.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
    name_ = slash == std::string::npos ? target : target.substr(slash + 1);
    // A trailing slash leaves an empty name; none of these three names a file that could be
    // replaced.
    if (name_.empty() || name_ == "." || name_ == "..")
        throw PatchError(quoted(target) + " names a folder, not a file");
    // O_PATH is enough because the folder is only used as the base of *at calls.
    folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) throw PatchError("cannot open the folder of " + quoted(target) + ": " + std::strerror(errno));
    // A throwing constructor runs no destructor, so this catch closes folder_ itself.
    try {
        struct stat st {};
        // Throws for a refused target before anything is created; whether it exists is asked again
        // by prepare().
        checkTarget(st);
        int error = EEXIST;
        // New random names are tried only while creation fails with EEXIST, stopping at the first
        // success or any other error, at most kAttempts times.
        for (int attempt = 0; attempt < kAttempts && fd_ < 0 && error == EEXIST; ++attempt) {
            const std::string candidate = temporaryNameFor(name_, randomBits());
            // Signals are held from creation until the name is in the table, so a handled signal
            // cannot meet the new file before it is listed.
            const SignalsHeld held;
            const int fd = save_steps::createPrivate(folder_, candidate.c_str());
            if (fd < 0) {
                error = errno;
                continue;
            }
            // own_ records the new file's device and inode so later removal deletes the name only
            // while it still holds this file; a failed fstat counts as a failure to register.
            entry_ = ::fstat(fd, &own_) == 0 ? rememberTemporary(folder_, candidate.c_str(), own_) : -1;
            if (entry_ < 0) {
                ::unlinkat(folder_, candidate.c_str(), 0);
                ::close(fd);
                throw PatchError("cannot start " + quoted(target) + ": too many files at once");
            }
            fd_ = fd;
            temporary_ = candidate;
        }
        // A save writes a new file beside its target: a folder where the run
        // may not create one refuses even a target it may write.
        if (fd_ < 0 && (error == EACCES || error == EPERM || error == EROFS))
            throw PatchError("cannot save " + quoted(target) + ": the folder " + quoted(folder) +
                             " does not let this run create a file in it (" + std::strerror(error) +
                             "); it is left as it was");
        // The loop ended with every attempt clashing or with some other error than those above.
        if (fd_ < 0)
            throw PatchError("cannot create a new file beside " + quoted(target) + ": " + std::strerror(error));
    } catch (...) {
        ::close(folder_);
        throw;
    }
    // Reserving the full buffer once means pending_ never reallocates while writes accumulate.
    pending_.reserve(kPendingBytes);
}

// After putInPlace temporary_ is empty, so discard here only closes; before it, the unfinished
// file is removed.
ReplacingFile::~ReplacingFile() {
    discard();
    ::close(folder_);
}

// Missing and Writable are the only kinds that return; every other kind throws with the reason
// save_steps reports.
bool ReplacingFile::checkTarget(struct stat& st) const {
    const char* why = nullptr;
    switch (save_steps::kindAt(folder_, name_.c_str(), &st, &why)) {
    case save_steps::Kind::Missing: return false;
    case save_steps::Kind::Writable: return true;
    case save_steps::Kind::Protected:  // what open() for writing would say (root may write a read-only file)
        throw PatchError(quoted(target_) + " may not be written (" + why + "); it is left as it is");
    case save_steps::Kind::Unreplaceable:
        throw PatchError(quoted(target_) + " cannot be replaced: " + why + "; it is left as it is");
    case save_steps::Kind::Unknown: throw PatchError("cannot look at " + quoted(target_) + ": " + std::strerror(errno));
    default: throw PatchError(notRegular());
    }
}

std::string ReplacingFile::notRegular() const {
    return quoted(target_) + " exists and is not a regular file; it is left as it is";
}

// Closes first, then removes the name only while it holds own_; ENOENT counts as removed.
std::string ReplacingFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (temporary_.empty()) return "";
    const SignalsHeld held;
    const int error = save_steps::removeOwn(folder_, temporary_.c_str(), own_);
    std::string left;
    if (error != 0 && error != ENOENT) {  // EEXIST: the file may lie under what stands at its name now
        const bool covered = error == EEXIST;
        left = "; the unfinished file " + quoted(hiddenPath(temporary_)) + " could not be removed (" +
               (covered ? "another file now stands at its name" : std::strerror(error)) + ") and " +
               (covered ? "may be" : "is") + " left";
    }
    // The entry is dropped and temporary_ cleared whatever the removal gave, so a second discard
    // just returns "".
    forgetTemporary(entry_);
    entry_ = -1;
    temporary_.clear();
    return left;
}

// Appends to what refuse() kept; a repeated call adds nothing new, since discard then returns "".
std::string ReplacingFile::abandon() {
    left_ += discard();
    return left_;
}

void ReplacingFile::fail(const std::string& why) { throw PatchError(why + discard()); }

void ReplacingFile::refuse(const std::string& why) {
    left_ += discard();
    throw PatchError(why);
}

// Writes pending_ at pendingStart_, retrying short writes and EINTR; a write of zero bytes is
// recorded as ENOSPC. Once failed_ is set nothing more is written, and the buffer is emptied in
// every case.
bool ReplacingFile::flush() {
    size_t done = 0;
    while (done < pending_.size() && !failed_) {
        const ssize_t wrote = ::pwrite(fd_, pending_.data() + done, pending_.size() - done,
                                       static_cast<off_t>(pendingStart_) + static_cast<off_t>(done));
        if (wrote > 0)
            done += static_cast<size_t>(wrote);
        else if (wrote < 0 && errno == EINTR)
            continue;
        else {
            failed_ = true;
            error_ = wrote < 0 ? errno : ENOSPC;
        }
    }
    pending_.clear();
    return !failed_;
}

// Returns 0 without buffering when no file is open, n is negative, or a write has already failed.
int64_t ReplacingFile::write(const void* bytes, int64_t n) {
    if (fd_ < 0 || n < 0 || failed_) return 0;
    synced_ = false;
    const auto* in = static_cast<const unsigned char*>(bytes);
    // A write at any other place than right after the pending bytes (after a seek) flushes first,
    // so pending_ always stands for one contiguous span from pendingStart_.
    if (!pending_.empty() && position_ != pendingStart_ + static_cast<int64_t>(pending_.size())) flush();
    if (pending_.empty()) pendingStart_ = position_;
    // Example: with 65000 bytes pending and n = 1000, 536 bytes fill the buffer, it is flushed,
    // pendingStart_ moves 536 past position_, and the other 464 start a new buffer.
    for (int64_t done = 0; done < n;) {
        const size_t room = kPendingBytes - pending_.size();
        const size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(room), n - done));
        pending_.insert(pending_.end(), in + done, in + done + take);
        done += static_cast<int64_t>(take);
        if (pending_.size() == kPendingBytes) {
            flush();
            // flush() has emptied pending_, so its next byte lands at position_ plus what is
            // already taken.
            pendingStart_ = position_ + done;
        }
    }
    position_ += n;
    // The farthest byte reached, written or still pending, so SEEK_END and length() count buffered
    // bytes.
    fileLength_ = std::max(fileLength_, position_);
    // n is reported only while no write has failed, including any flush this call made.
    return failed_ ? 0 : n;
}

int64_t ReplacingFile::read(void* bytes, int64_t n) {
    // Flushing first puts every buffered byte in the file before pread; after a failed write reads
    // give 0.
    if (fd_ < 0 || n <= 0 || !flush()) return 0;
    const ssize_t got = ::pread(fd_, bytes, static_cast<size_t>(n), static_cast<off_t>(position_));
    if (got <= 0) return 0;
    position_ += got;
    return got;
}

int64_t ReplacingFile::seek(int64_t offset, int whence) {
    // Any whence other than SEEK_CUR or SEEK_END counts from 0; a position past the end is
    // allowed, and pwrite there leaves a gap that reads as zeros.
    const int64_t base = whence == SEEK_CUR ? position_ : whence == SEEK_END ? fileLength_ : 0;
    // A negative result is refused and the position left unchanged.
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
}

int64_t ReplacingFile::length() { return fileLength_; }

void ReplacingFile::finish() {
    if (fd_ < 0) fail("writing " + quoted(target_) + " failed; it is left as it was");
    // Any write after a finish clears synced_, so a later finish flushes and syncs again.
    if (synced_) return;  // finished already (a writer's own finish, then commit())
    if (!flush() || ::fsync(fd_) != 0) {
        // A buffered failure's errno was saved in error_, since errno now may come from a later
        // call.
        const int error = failed_ ? error_ : errno;
        fail("writing " + quoted(target_) + " failed: " + std::strerror(error) + "; it is left as it was");
    }
    synced_ = true;
}

void ReplacingFile::prepare() {
    if (fd_ < 0) throw PatchError("writing " + quoted(target_) + " failed; it is left as it was");
    struct stat st {};
    replaces_ = checkTarget(st);  // something else may have appeared there during the run
    // replaced_ keeps the file found here, which putInPlace hands to the exchange so that a target
    // changed since is put back and refused.
    if (replaces_) replaced_ = save_steps::readReplaced(folder_, name_.c_str(), st);
    // Every byte is written (finish()): the access now keeps set-id bits,
    // and the sync puts it on the disk with the bytes.
    if (const int error = save_steps::giveAccess(fd_, folder_, replaces_ ? &replaced_ : nullptr))
        throw PatchError("cannot give " + quoted(target_) + " its owner, group and permissions: " +
                         std::strerror(error) + "; it is left as it was");
    if (::fsync(fd_) != 0)
        throw PatchError("writing " + quoted(target_) + " failed: " + std::strerror(errno) + "; it is left as it was");
    prepared_ = true;
}

void ReplacingFile::putInPlace() {
    // Only a file that prepare() completed on an open descriptor may be put in place.
    if (fd_ < 0 || !prepared_) refuse("writing " + quoted(target_) + " failed; it is left as it was");
    // The table keeps the temporary's name until it is gone: after an
    // exchange it holds the old file, removed by the step itself.
    const SignalsHeld held;
    placed_ = save_steps::putInPlace(folder_, temporary_.c_str(), name_.c_str(), fd_, replaces_ ? &replaced_ : nullptr);
    // Closed after the exchange, which uses it; fsync has reported any
    // write error a close could.
    ::close(fd_);
    fd_ = -1;
    // Each refusing case throws through refuse(), which never returns: the new file is removed now
    // and anything left waits in left_ for abandon().
    switch (placed_.placed) {
    case save_steps::Placed::Yes: break;
    case save_steps::Placed::Refused: refuse(notRegular());
    case save_steps::Placed::Taken:
        refuse(quoted(target_) + " was free when the run began and another file has taken the name meanwhile; it is "
             "left as it is");
    case save_steps::Placed::Changed:
        refuse(quoted(target_) + " was changed by another process as it was put in place; it is left as it is");
    case save_steps::Placed::Failed:
        refuse("cannot put " + quoted(target_) + " in place: " + std::strerror(placed_.error) + "; it is left as it was");
    case save_steps::Placed::Moved: {
        // Copied for the message before temporary_ is cleared.
        const std::string temporary = temporary_;
        forgetTemporary(entry_);  // its name no longer holds the new file: nothing of the run's to remove
        entry_ = -1;
        temporary_.clear();
        throw PatchError(quoted(target_) + " was not put in place: another process moved names in its folder "
                         "meanwhile, so neither it nor " + quoted(hiddenPath(temporary)) +
                         " is known to hold what it held; nothing was removed");
    }
    }
    // hidden_ keeps the temporary's name, where faults() looks for the old file; clearing
    // temporary_ keeps discard() and the destructor from touching the name the exchange now gave
    // the old file.
    hidden_ = temporary_;
    forgetTemporary(entry_);
    entry_ = -1;
    temporary_.clear();
}

std::string ReplacingFile::faults() const {
    // Only a successful exchange has faults; each non-zero field of placed_ is an errno from a
    // step after it.
    if (placed_.placed != save_steps::Placed::Yes) return "";
    std::string faults;
    const std::string hidden = quoted(hiddenPath(hidden_));
    if (placed_.oldKept) {
        faults += "; what " + quoted(target_) + " held could not be removed (" + std::strerror(placed_.oldKept) + ")";
        struct stat now {};
        // The hidden name is looked at now without following a link, and named as holding the old
        // file only when its device and inode still match placed_.oldFile.
        const int look = ::fstatat(folder_, hidden_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
        if (look != 0 && look != ENOENT)
            faults += " and was left as the hidden file " + hidden + ", which cannot be looked at now (" +
                      std::strerror(look) + "), so it may still hold it";
        else if (look == 0 && now.st_dev == placed_.oldFile.st_dev && now.st_ino == placed_.oldFile.st_ino)
            faults += " and is left as the hidden file " + hidden;
        else
            faults += " and was left as the hidden file " + hidden +
                      ", which another process has changed since: where it is now is not known";
    }
    if (placed_.oldUnseen)
        faults += "; what " + quoted(target_) + " held may be left as the hidden file " + hidden +
                  ": it could not be looked at after the exchange (" + std::strerror(placed_.oldUnseen) + ")";
    if (placed_.notPutBack)
        faults += "; what another process put at " + quoted(target_) + " as it was replaced could not be put back (" +
                  std::strerror(placed_.notPutBack) + ") and was left as the hidden file " + hidden;
    if (placed_.notSynced)
        faults += "; the folder of " + quoted(target_) + " could not be synced (" +
                  std::strerror(placed_.notSynced) + "), so it may not survive a crash";
    return faults;
}

// Keeps the target's folder prefix with its slash: target "out/a.wav" and name ".a.wav.x.tmp" give
// "out/.a.wav.x.tmp"; a target without a slash gives the name alone.
std::string ReplacingFile::hiddenPath(const std::string& name) const {
    const size_t slash = target_.find_last_of('/');
    return slash == std::string::npos ? name : target_.substr(0, slash + 1) + name;
}

}  // namespace standin

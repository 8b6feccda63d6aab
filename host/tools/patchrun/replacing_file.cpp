#include "host/tools/patchrun/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "host/tools/patchrun/patch_file.h"

namespace standin {

namespace {

constexpr size_t kPendingBytes = 1 << 16;

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void checkReplaceable(const std::string& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw PatchError("\"" + target + "\" exists and is not a regular file; it is left as it is");
}

ReplacingFile::ReplacingFile(const std::string& target) : target_(target) {
    checkReplaceable(target);
    std::random_device seed;
    std::mt19937 random(seed());
    const std::string stem = folderOf(target) + "/." + fileNameOf(target) + ".";
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(random() & 0xffffff));
        temporary_ = stem + suffix;
        fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0)
        throw PatchError("cannot create a new file beside \"" + target + "\": " + std::strerror(errno));
    pending_.reserve(kPendingBytes);
}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool ReplacingFile::flush() {
    size_t done = 0;
    while (done < pending_.size() && !failed_) {
        const ssize_t wrote = ::pwrite(fd_, pending_.data() + done, pending_.size() - done,
                                       static_cast<off_t>(pendingStart_) + static_cast<off_t>(done));
        if (wrote > 0)
            done += static_cast<size_t>(wrote);
        else if (wrote < 0 && errno == EINTR)
            continue;
        else
            failed_ = true;
    }
    pending_.clear();
    return !failed_;
}

int64_t ReplacingFile::write(const void* bytes, int64_t n) {
    if (fd_ < 0 || n < 0) return 0;
    const auto* in = static_cast<const unsigned char*>(bytes);
    if (!pending_.empty() && position_ != pendingStart_ + static_cast<int64_t>(pending_.size())) flush();
    if (pending_.empty()) pendingStart_ = position_;
    for (int64_t done = 0; done < n;) {
        const size_t room = kPendingBytes - pending_.size();
        const size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(room), n - done));
        pending_.insert(pending_.end(), in + done, in + done + take);
        done += static_cast<int64_t>(take);
        if (pending_.size() == kPendingBytes) {
            flush();
            pendingStart_ = position_ + done;
        }
    }
    position_ += n;
    fileLength_ = std::max(fileLength_, position_);
    return failed_ ? 0 : n;
}

int64_t ReplacingFile::read(void* bytes, int64_t n) {
    if (fd_ < 0 || n <= 0 || !flush()) return 0;
    const ssize_t got = ::pread(fd_, bytes, static_cast<size_t>(n), static_cast<off_t>(position_));
    if (got <= 0) return 0;
    position_ += got;
    return got;
}

int64_t ReplacingFile::seek(int64_t offset, int whence) {
    const int64_t base = whence == SEEK_CUR ? position_ : whence == SEEK_END ? fileLength_ : 0;
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
}

int64_t ReplacingFile::length() { return fileLength_; }

void ReplacingFile::close() {
    if (fd_ < 0) return;
    bool ok = flush();
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok) {
        discard();
        throw PatchError("writing \"" + target_ + "\" failed; it is left as it was");
    }
}

void ReplacingFile::commit() {
    if (temporary_.empty()) throw PatchError("writing \"" + target_ + "\" failed; it is left as it was");
    close();
    checkReplaceable(target_);  // something else may have appeared there during the run
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        discard();
        throw PatchError("cannot put \"" + target_ + "\" in place: " + why + "; it is left as it was");
    }
    temporary_.clear();
}

}  // namespace standin

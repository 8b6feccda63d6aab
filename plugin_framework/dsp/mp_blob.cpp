/*
 * Keeps a blob's bytes in an owned buffer. storeBytes allocates only when the byte count changes,
 * and setByteCount only when the count grows. Equality compares the counts first, then the bytes.
 */
#include "plugin_framework/dsp/mp_blob.h"

#include <cstring>

MpBlob& MpBlob::operator=(const MpBlob& other) {
    if (this != &other) storeBytes(other.size_, other.data_);
    return *this;
}

void MpBlob::storeBytes(int32_t n, const void* bytes) {
    if (n < 0) n = 0;
    // When the count is unchanged the existing buffer is reused, using memmove because the source
    // may overlap it.
    if (n != size_) {
        // The bytes may lie in the old buffer: copy them before freeing it.
        uint8_t* fresh = new uint8_t[static_cast<size_t>(n)];
        if (n != 0 && bytes) std::memcpy(fresh, bytes, static_cast<size_t>(n));
        delete[] data_;
        data_ = fresh;
        size_ = n;
    } else if (size_ != 0 && bytes) {
        std::memmove(data_, bytes, static_cast<size_t>(size_));
    }
}

void MpBlob::setByteCount(int32_t n) {
    if (n < 0) n = 0;
    if (size_ < n) {
        uint8_t* fresh = new uint8_t[static_cast<size_t>(n)];
        delete[] data_;
        data_ = fresh;
    }
    size_ = n;
}

bool MpBlob::equalsBytes(const void* bytes, int32_t n) const {
    if (n != size_) return false;
    if (size_ == 0) return true;
    if (!bytes || !data_) return false;
    return std::memcmp(data_, bytes, static_cast<size_t>(size_)) == 0;
}

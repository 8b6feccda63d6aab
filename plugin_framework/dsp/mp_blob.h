#pragma once
// A binary pin value: a byte count and a buffer the blob owns. Spectral frames
// travel in blobs. Copying reallocates only when the byte count changes, so a
// stream of equally sized frames reuses one buffer (no allocation per frame).
#include <cstdint>

class MpBlob {
public:
    MpBlob() = default;
    MpBlob(const MpBlob& other) { storeBytes(other.size_, other.data_); }
    MpBlob& operator=(const MpBlob& other);
    ~MpBlob() { delete[] data_; }

    // Sets the value to a copy of n bytes. The new buffer is allocated before
    // the old one is freed, so a failed allocation leaves the blob intact.
    // A negative count acts as 0.
    void storeBytes(int32_t n, const void* bytes);

    // Sets the byte count; growing does not keep the contents, shrinking keeps
    // the buffer and its first n bytes.
    void setByteCount(int32_t n);

    bool operator==(const MpBlob& other) const { return equalsBytes(other.data_, other.size_); }
    bool operator!=(const MpBlob& other) const { return !(*this == other); }
    bool equalsBytes(const void* bytes, int32_t n) const;

    int32_t byteCount() const { return size_; }
    uint8_t* bytes() { return data_; }
    const uint8_t* bytes() const { return data_; }

private:
    int32_t size_ = 0;
    uint8_t* data_ = nullptr;
};

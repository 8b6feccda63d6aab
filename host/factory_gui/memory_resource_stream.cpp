/*
 * Serves bytes held in memory as a resource stream. byteCount reports the size given at
 * construction, which need not match the bytes held.
 */
#include "host/factory_gui/memory_resource_stream.h"

#include <cstring>

namespace standin {

MemoryResourceStream::MemoryResourceStream(ObjectLedger* ledger, std::string bytes, int64_t reportedSize)
    : HostObject(ledger), bytes_(std::move(bytes)), reportedSize_(reportedSize) {}

// Flags are ignored, and a count of 0 succeeds without copying anything.
int32_t MemoryResourceStream::readBytes(uint8_t* buffer, int64_t count, int32_t) {
    if (!buffer || count < 0 || static_cast<uint64_t>(count) > bytes_.size()) return gmpi::RC_FAILED;
    if (count > 0) std::memcpy(buffer, bytes_.data(), static_cast<size_t>(count));
    return gmpi::RC_OK;
}

int32_t MemoryResourceStream::byteCount(int64_t* out) {
    if (!out) return gmpi::RC_FAILED;
    *out = reportedSize_;
    return gmpi::RC_OK;
}

}  // namespace standin

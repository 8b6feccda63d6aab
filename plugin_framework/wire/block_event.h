#pragma once
// One timed event of a block, written by the host and only read by the pack.
// The host hands runBlock a time-ordered linked list of them.
#include <cstddef>
#include <cstdint>

namespace gmpi {

constexpr int32_t EV_PIN_VALUE = 100;    // a new value for pinIndex, size bytes
constexpr int32_t EV_STREAM_ON = 101;    // the audio input pinIndex starts streaming
constexpr int32_t EV_STREAM_OFF = 102;   // it stops streaming
constexpr int32_t EV_PIN_AUX = 103;      // routed to the pin; no pin acts on it
constexpr int32_t EV_SEND_OUTPUTS = 104; // the object sends all its output values

struct BlockEvent {
    int32_t sampleOffset;     // position within the block
    int32_t type;             // EV_*
    int32_t pinIndex;
    int32_t size;             // byte count of the value
    uint8_t inlineBytes[8];   // the value itself when `bytes` is null
    const void* bytes;        // the value's bytes, or null
    const BlockEvent* next;   // next event of the block, or null

    // The value's bytes: the pointed bytes, else the inline ones. When the
    // bytes are inline, at most 8 of them can be read.
    const void* valueBytes() const { return bytes ? bytes : static_cast<const void*>(inlineBytes); }
    int32_t readableSize() const {
        if (size < 0) return 0;
        if (!bytes && size > 8) return 8;
        return size;
    }
};

// Tied to the compiler's own target macros, so that no build can leave them
// out; a 32-bit target they do not know stops the build.
#if !defined(__i386__) && !defined(_M_IX86)
static_assert(sizeof(void*) != 4, "a 32-bit target other than x86: the event layout is unchecked");
#endif
#if defined(__i386__) || defined(_M_IX86)
static_assert(sizeof(BlockEvent) == 32, "BlockEvent is 32 bytes");
static_assert(offsetof(BlockEvent, sampleOffset) == 0, "");
static_assert(offsetof(BlockEvent, type) == 4, "");
static_assert(offsetof(BlockEvent, pinIndex) == 8, "");
static_assert(offsetof(BlockEvent, size) == 12, "");
static_assert(offsetof(BlockEvent, inlineBytes) == 16, "");
static_assert(offsetof(BlockEvent, bytes) == 24, "");
static_assert(offsetof(BlockEvent, next) == 28, "");
#endif

}  // namespace gmpi

/*
 * Gives each calling thread a Windows-style thread block: a 4 KiB buffer on the heap, filled on
 * first use with the stack bounds, process and thread ids, a self-pointer and the TLS pointer,
 * plus a local descriptor table entry whose base is that buffer. enterThreadBlock must succeed on
 * a thread before setStaticTlsSlot has any effect there, since the slots live in that thread's
 * block.
 */
#include "host/pe/thread_block.h"

#include <asm/ldt.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace pe {
namespace {

// Offsets in the 32-bit thread block.
constexpr uint32_t kExceptionList = 0x00;
constexpr uint32_t kStackBase = 0x04;
constexpr uint32_t kStackLimit = 0x08;
constexpr uint32_t kSelf = 0x18;
constexpr uint32_t kProcessId = 0x20;
constexpr uint32_t kThreadId = 0x24;
constexpr uint32_t kTlsPointer = 0x2C;
constexpr uint32_t kProcessBlock = 0x30;
constexpr uint32_t kBlockSize = 0x1000;

// One zeroed process block for every thread (nothing we run reads it
// beyond "not being debugged").
alignas(16) uint8_t g_processBlock[0x400];
// Next free local descriptor table index. Every new block takes one, so the atomic stops two
// threads starting at once from sharing an entry.
std::atomic<unsigned> g_nextEntry{0};

struct ThreadBlock {
    alignas(16) uint8_t bytes[kBlockSize] = {};
    // The slots lie outside the 4 KiB block; the block's 0x2C field holds their address.
    void* tlsSlots[kStaticTlsSlots] = {};
    unsigned selector = 0;

    // Writes a 32-bit value at any byte offset without alignment; the offset must be at most
    // kBlockSize - 4.
    void put(uint32_t offset, uint32_t value) { std::memcpy(bytes + offset, &value, 4); }
};

// Null until enterThreadBlock succeeds on this thread; a failed attempt leaves it null, so the
// next call tries again.
thread_local ThreadBlock* t_block = nullptr;

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

bool enterThreadBlock(std::string* error) {
    if (t_block == nullptr) {
        auto* block = new ThreadBlock();
        pthread_attr_t attr;
        void* stackLow = nullptr;
        size_t stackSize = 0;
        // If the attributes cannot be read, stackLow and stackSize stay zero and both bounds are
        // written as 0.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &stackLow, &stackSize);
            pthread_attr_destroy(&attr);
        }
        block->put(kExceptionList, 0xFFFFFFFFu);  // end of the (unused) SEH chain
        // The base is the high end of the downward-growing stack, e.g. low 0xBF000000 with size
        // 0x800000 gives 0xBF800000.
        block->put(kStackBase, address(static_cast<uint8_t*>(stackLow) + stackSize));
        block->put(kStackLimit, address(stackLow));
        block->put(kSelf, address(block->bytes));
        block->put(kProcessId, static_cast<uint32_t>(getpid()));
        block->put(kThreadId, static_cast<uint32_t>(syscall(SYS_gettid)));
        block->put(kTlsPointer, address(block->tlsSlots));
        block->put(kProcessBlock, address(g_processBlock));

        user_desc desc;
        std::memset(&desc, 0, sizeof desc);
        desc.entry_number = g_nextEntry.fetch_add(1);
        desc.base_addr = address(block->bytes);
        // The limit is the last valid byte offset, 0xFFF, with byte granularity.
        desc.limit = kBlockSize - 1;
        desc.seg_32bit = 1;
        desc.contents = 0;  // data, growing up
        desc.read_exec_only = 0;
        desc.limit_in_pages = 0;
        desc.seg_not_present = 0;
        desc.useable = 1;
        if (syscall(SYS_modify_ldt, 1, &desc, sizeof desc) != 0) {
            delete block;
            if (error) *error = std::string("cannot give the thread a Windows thread block (modify_ldt: ") +
                                std::strerror(errno) + ")";
            return false;
        }
        // E.g. entry 2 gives (2 << 3) | 4 | 3 = 0x17.
        block->selector = (desc.entry_number << 3) | 4u /* local table */ | 3u /* user privilege */;
        t_block = block;  // lives as long as the thread; images may keep pointers into it
    }
    // Runs on every call, not only the first, so a later call also reloads %fs from an existing
    // block.
    asm volatile("movw %w0, %%fs" : : "r"(t_block->selector));
    return true;
}

void setStaticTlsSlot(uint32_t index, void* data) {
    // With no block yet, or an index of 64 or more, nothing is stored.
    if (t_block != nullptr && index < kStaticTlsSlots) t_block->tlsSlots[index] = data;
}

}  // namespace pe

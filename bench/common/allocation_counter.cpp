// The replacement operators: every form of operator new counts and takes its
// memory from malloc (aligned forms from aligned_alloc); every delete frees it.

#include "bench/common/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// A relaxed atomic is enough, since only the total is read and it orders no other memory.
std::atomic<uint64_t> g_count{0};

void* allocate(std::size_t size) {
    g_count.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for one byte, so a null result can only mean failure and
    // never a legal empty allocation.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    return p;
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    g_count.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(alignment);
    // aligned_alloc takes a size that is a multiple of the alignment, so the size is rounded up:
    // 10 bytes at alignment 64 gives 64, and 0 gives 0, which is then replaced by 64.
    const std::size_t rounded = (size + a - 1) / a * a;
    void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace bench {
uint64_t allocationCount() { return g_count.load(std::memory_order_relaxed); }
}  // namespace bench

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms still count the call and turn the bad_alloc from allocate into a null return.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
// Memory from both malloc and aligned_alloc is released by free, so the sized and aligned deletes
// ignore their extra arguments.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

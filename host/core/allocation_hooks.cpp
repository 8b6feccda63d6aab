// The allocator hook behind allocation_probe.h, linked into a program (never
// into a library): every allocation of the program and of the libraries it
// loads is noted. Natively malloc, calloc, realloc and the aligned
// allocators are replaced here and forward to the C library's own entry
// points (operator new reaches them through malloc); the libraries' calls
// bind to these through symbol interposition. Under AddressSanitizer the
// sanitizer owns malloc, so its allocation hook does the noting instead.
#include <cerrno>
#include <cstddef>

#include "host/core/allocation_probe.h"
#include "host/core/sanitizer_build.h"

#if QSM_ADDRESS_SANITIZER

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*, size_t),
                                                         void (*onFree)(const volatile void*));

namespace {
void onMalloc(const volatile void*, size_t) { standin::allocation_probe::noteAllocation(); }
void onFree(const volatile void*) {}
[[maybe_unused]] const bool installed = [] {
    if (__sanitizer_install_malloc_and_free_hooks(onMalloc, onFree)) standin::allocation_probe::markHooked();
    return true;
}();
}  // namespace

#else

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    standin::allocation_probe::noteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    standin::allocation_probe::noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* old, size_t size) {
    standin::allocation_probe::noteAllocation();
    return __libc_realloc(old, size);
}
void* memalign(size_t alignment, size_t size) {
    standin::allocation_probe::noteAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    standin::allocation_probe::noteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    standin::allocation_probe::noteAllocation();
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {
[[maybe_unused]] const bool installed = (standin::allocation_probe::markHooked(), true);
}  // namespace

#endif

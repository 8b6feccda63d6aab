// CPUID leaf 1 reports AVX in ECX bit 28 and OSXSAVE (XGETBV usable) in bit
// 27; XCR0 bits 1 and 2 say the system saves the SSE and AVX register
// state. All three are needed before a 256-bit instruction may run.

#include "spectral/core/cpu_features.h"

#include <cstdint>

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#define QSM_CPU_X86 1
#endif

namespace {

#ifdef QSM_CPU_X86
// XGETBV written out, so that this file needs no target option.
uint64_t readXcr0() {
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<uint64_t>(high) << 32) | low;
}
#endif

bool detectAvx() {
#ifdef QSM_CPU_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
    const bool avx = (ecx & (1u << 28)) != 0;
    const bool osxsave = (ecx & (1u << 27)) != 0;
    if (!avx || !osxsave) return false;
    return (readXcr0() & 0x6u) == 0x6u;
#else
    return false;
#endif
}

}  // namespace

bool cpuRunsAvx() {
    static const bool runs = detectAvx();
    return runs;
}

namespace {

// Asks once while the library loads, so that no process call pays for it.
struct LoadTimeDetection {
    LoadTimeDetection() { cpuRunsAvx(); }
} loadTimeDetection;

}  // namespace

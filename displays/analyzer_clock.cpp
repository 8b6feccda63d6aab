/*
 * Supplies analyzerClockMs, the milliseconds since load, from GetTickCount on Windows or
 * steady_clock elsewhere. It reads the clock through an atomic function pointer that non-Windows
 * builds can replace.
 */
#include "displays/analyzer_clock.h"

#include <atomic>
#include <chrono>

#include "plugin_framework/wire/calling_convention.h"

namespace {

#if defined(_WIN32)
// The platform's monotonic millisecond count (kernel32), wrapping at 2^32.
extern "C" __declspec(dllimport) unsigned long __stdcall GetTickCount();

// Read once at static initialisation; unsigned subtraction keeps the readings right across the
// tick count's wrap.
const uint32_t loadTime = static_cast<uint32_t>(GetTickCount());

uint32_t realClockMs() { return static_cast<uint32_t>(GetTickCount()) - loadTime; }
#else
using Clock = std::chrono::steady_clock;

const Clock::time_point loadTime = Clock::now();

uint32_t realClockMs() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - loadTime).count();
    // Keeping the low 32 bits wraps the count at 2^32 ms, as the Windows reading does.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}
#endif

std::atomic<AnalyzerClockFunction> clockFunction{&realClockMs};

}  // namespace

uint32_t analyzerClockMs() { return clockFunction.load(std::memory_order_relaxed)(); }

#if !defined(_WIN32)
extern "C" MP_EXPORT void QSM_SetAnalyzerClock(AnalyzerClockFunction function) {
    // A null function restores the real clock.
    clockFunction.store(function ? function : &realClockMs, std::memory_order_relaxed);
}
#endif

/*
 * Defines time() for the whole program: while held it answers kHeldTime, otherwise the real time
 * in whole seconds.
 */
#include "host/tools/validate/wall_clock.h"

#include <ctime>

namespace {
bool g_held = false;
constexpr std::time_t kHeldTime = 1700000000;
}  // namespace

namespace standin {
void holdWallClock(bool on) { g_held = on; }
}  // namespace standin

extern "C" __attribute__((visibility("default"))) std::time_t time(std::time_t* out) {
    std::time_t now = kHeldTime;
    if (!g_held) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        now = ts.tv_sec;
    }
    // Writes through out only when it is given.
    if (out) *out = now;
    return now;
}

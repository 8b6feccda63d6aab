// The stand-in user32 functions (stdcall). The 32-bit host has no windows:
// a window class registers (so that a DLL's bookkeeping stays balanced),
// but no window is ever created, so everything a window would need reports
// failure or nothing. Only what the plug-in DLLs import is here.
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "host/pe/stand_in_abi.h"
#include "host/pe/stand_ins.h"

namespace pe {
namespace {

using BOOL = int32_t;
using ATOM = uint16_t;

std::mutex g_classesMutex;
std::set<std::u16string> g_classes;  // registered window-class names
ATOM g_nextAtom = 0xC000;

std::u16string classNameOf(const char16_t* name) {
    // A class given by atom (a value below 0x10000) has no text.
    if (reinterpret_cast<uintptr_t>(name) < 0x10000u) return {};
    return std::u16string(name);
}

// The extended window-class record: its size word, then the class name at byte 40.
PE_WINAPI ATOM RegisterClassExW(const void* record) {
    if (!record || *static_cast<const uint32_t*>(record) != 48) return 0;
    const char16_t* name = *reinterpret_cast<const char16_t* const*>(static_cast<const uint8_t*>(record) + 40);
    const std::u16string text = classNameOf(name);
    if (text.empty()) return 0;
    std::lock_guard<std::mutex> lock(g_classesMutex);
    if (!g_classes.insert(text).second) return 0;
    return g_nextAtom++;
}
PE_WINAPI BOOL UnregisterClassW(const char16_t* name, void*) {
    std::lock_guard<std::mutex> lock(g_classesMutex);
    return g_classes.erase(classNameOf(name)) ? 1 : 0;
}
PE_WINAPI void* CreateWindowExW(uint32_t, const char16_t*, const char16_t*, uint32_t, int32_t, int32_t, int32_t,
                                int32_t, void*, void*, void*, void*) {
    return nullptr;
}
PE_WINAPI BOOL DestroyWindow(void*) { return 0; }
PE_WINAPI int32_t SetWindowLongW(void*, int32_t, int32_t) { return 0; }
PE_WINAPI int32_t GetWindowLongW(void*, int32_t) { return 0; }
PE_WINAPI intptr_t DefWindowProcW(void*, uint32_t, uintptr_t, intptr_t) { return 0; }
PE_WINAPI void* BeginPaint(void*, void*) { return nullptr; }
PE_WINAPI BOOL EndPaint(void*, const void*) { return 1; }
PE_WINAPI void* GetCapture() { return nullptr; }
PE_WINAPI void* SetCapture(void*) { return nullptr; }
PE_WINAPI BOOL ReleaseCapture() { return 1; }
PE_WINAPI BOOL InvalidateRect(void*, const void*, BOOL) { return 0; }
// The standard cursors are resources of the system: a non-zero token each.
PE_WINAPI void* LoadCursorW(void* instance, const char16_t* name) {
    return instance == nullptr ? reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(name) | 0x7FFD0000u) : nullptr;
}

#define STAND_IN(f) {#f, reinterpret_cast<const void*>(&f)}
const StandIn kUser32[] = {
    STAND_IN(BeginPaint),
    STAND_IN(CreateWindowExW),
    STAND_IN(DefWindowProcW),
    STAND_IN(DestroyWindow),
    STAND_IN(EndPaint),
    STAND_IN(GetCapture),
    STAND_IN(GetWindowLongW),
    STAND_IN(InvalidateRect),
    STAND_IN(LoadCursorW),
    STAND_IN(RegisterClassExW),
    STAND_IN(ReleaseCapture),
    STAND_IN(SetCapture),
    STAND_IN(SetWindowLongW),
    STAND_IN(UnregisterClassW),
};
#undef STAND_IN

}  // namespace

const StandIn* detail::user32StandIns(uint32_t* count) {
    *count = sizeof kUser32 / sizeof kUser32[0];
    return kUser32;
}

}  // namespace pe

// The stand-in user32 functions (stdcall). The 32-bit host shows no window:
// window classes register, windows are created as handles that keep their
// class, place and user data, and messages reach a window's procedure when
// something sends them (DestroyWindow, CreateWindowExW, a test through
// user32_record.h). Every call is logged for the tests. Only what the
// plug-in DLLs import is here.
#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/pe/stand_in_abi.h"
#include "host/pe/stand_ins.h"
#include "host/pe/user32_record.h"

namespace pe {
namespace {

using BOOL = int32_t;
using ATOM = uint16_t;
// The only index Set/GetWindowLongW accept; any other index gives 0.
constexpr int32_t kUserData = -21;  // GWLP_USERDATA
// The messages CreateWindowExW and DestroyWindow send, each with wParam and lParam 0.
constexpr uint32_t kCreate = 0x0001, kDestroy = 0x0002, kNcDestroy = 0x0082;

// Copied from the record's fields at bytes 4, 8 and 20.
struct WindowClass {
    uint32_t style;
    const void* procedure;
    void* instance;
};
// A window keeps its class by name, and deliver looks that name up again for each message.
struct Window {
    std::u16string className;
    intptr_t userData = 0;
};

// One lock for the whole state; recursive, since a window procedure that a
// stand-in calls calls stand-ins in turn.
std::recursive_mutex g_mutex;
std::map<std::u16string, WindowClass> g_classes;  // by name
std::map<void*, Window> g_windows;                // live windows
// Grows with every logged call until clearUser32Calls empties it.
std::vector<std::string> g_calls;
// One atom per successful registration, counting up from 0xC000; atoms are never handed out again.
ATOM g_nextAtom = 0xC000;
// Handles step by 0x10: the first window is 0x10000, the second 0x10010. Handles are not reused
// after DestroyWindow.
uintptr_t g_nextWindow = 0x10000;
// Only ever set to a live window; ReleaseCapture or destroying that window clears it.
void* g_capture = nullptr;

std::u16string classNameOf(const char16_t* name) {
    // A class given by atom (a value below 0x10000) has no text.
    if (reinterpret_cast<uintptr_t>(name) < 0x10000u) return {};
    return std::u16string(name);
}
std::string narrow(const std::u16string& text) {
    std::string out;
    // Each non-ASCII unit becomes '?', so a two-unit name with one accented letter logs as, say,
    // "a?".
    for (char16_t c : text) out += c < 0x80 ? char(c) : '?';
    return out;
}
std::string hex(uintptr_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, v);
    return text;
}
std::string hex(const void* p) { return hex(reinterpret_cast<uintptr_t>(p)); }
void logCall(const std::string& line) { g_calls.push_back(line); }

// Calls a window procedure as Windows does: the four arguments pushed right
// to left on a 16-byte aligned stack, the callee to remove them. Returns the
// procedure's result and the bytes it removed.
struct ProcedureCall {
    const void* procedure;
    void* window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};
// %esi keeps the old stack pointer and %edi the aligned top before the pushes. After the call,
// %edi minus %esp is what the callee left on the stack. A stdcall procedure pops its 16 bytes:
// left is 0, removed 16. A procedure that pops nothing leaves 16: removed 0. The pushes read
// offsets 16, 12, 8 and 4 from %ecx, which are lParam, wParam, message and window at 4 bytes a
// field, so the window ends up on top.
intptr_t callProcedure(const ProcedureCall& call, int32_t* removed) {
    intptr_t result = 0;
    int32_t left = 0;
    const ProcedureCall* p = &call;
    asm volatile(
        "mov %%esp, %%esi\n\t"
        "and $-16, %%esp\n\t"
        "mov %%esp, %%edi\n\t"
        "pushl 16(%%ecx)\n\t"
        "pushl 12(%%ecx)\n\t"
        "pushl 8(%%ecx)\n\t"
        "pushl 4(%%ecx)\n\t"
        "call *(%%ecx)\n\t"
        "sub %%esp, %%edi\n\t"
        "mov %%esi, %%esp\n\t"
        : "=a"(result), "=D"(left), "+c"(p)
        :
        : "edx", "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    *removed = 16 - left;
    return result;
}

intptr_t deliver(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const auto w = g_windows.find(window);
    if (w == g_windows.end()) return 0;
    const auto c = g_classes.find(w->second.className);
    if (c == g_classes.end() || !c->second.procedure) return 0;
    int32_t removed = 0;
    const intptr_t result = callProcedure({c->second.procedure, window, message, wParam, lParam}, &removed);
    logCall("message " + hex(window) + " " + hex(message) + " " + hex(wParam) + " " + hex(uintptr_t(lParam)) +
            " -> " + hex(uintptr_t(result)) + ", arguments removed " + std::to_string(removed));
    return result;
}

// The extended window-class record: its size word, style, procedure, then the
// instance at byte 20 and the class name at byte 40.
PE_WINAPI ATOM RegisterClassExW(const void* record) {
    // The record's size word must be 48; any other size, or a null record, gives atom 0.
    if (!record || *static_cast<const uint32_t*>(record) != 48) return 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(record);
    const char16_t* name = *reinterpret_cast<const char16_t* const*>(bytes + 40);
    const std::u16string text = classNameOf(name);
    // A name given by atom, or an empty name, cannot be registered.
    if (text.empty()) return 0;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    WindowClass c{*reinterpret_cast<const uint32_t*>(bytes + 4), *reinterpret_cast<const void* const*>(bytes + 8),
                  *reinterpret_cast<void* const*>(bytes + 20)};
    // A second registration of the same name keeps the first class, logs and returns 0, and uses
    // up no atom.
    const ATOM atom = g_classes.emplace(text, c).second ? g_nextAtom++ : 0;
    logCall("RegisterClassExW " + narrow(text) + " style=" + hex(c.style) + " -> " + hex(atom));
    return atom;
}
PE_WINAPI BOOL UnregisterClassW(const char16_t* name, void*) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const std::u16string text = classNameOf(name);
    BOOL done = 0;
    bool inUse = false;
    // Checks every live window's class name before erasing.
    for (const auto& w : g_windows) inUse = inUse || w.second.className == text;
    if (!inUse) done = g_classes.erase(text) ? 1 : 0;  // Windows keeps a class that still has windows
    logCall("UnregisterClassW " + narrow(text) + " -> " + std::to_string(done));
    return done;
}
// The window name and the last three pointer arguments are taken but not used.
PE_WINAPI void* CreateWindowExW(uint32_t extendedStyle, const char16_t* className, const char16_t*, uint32_t style,
                                int32_t x, int32_t y, int32_t width, int32_t height, void* parent, void*, void*,
                                void*) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const std::u16string text = classNameOf(className);
    void* window = nullptr;
    // An unregistered class gives a null handle. The call is still logged, and no message is sent.
    if (g_classes.count(text)) {
        window = reinterpret_cast<void*>(g_nextWindow);
        g_nextWindow += 0x10;
        g_windows[window].className = text;
    }
    logCall("CreateWindowExW " + narrow(text) + " ex=" + hex(extendedStyle) + " style=" + hex(style) + " at " +
            std::to_string(x) + "," + std::to_string(y) + " size " + std::to_string(width) + "x" +
            std::to_string(height) + " parent=" + hex(parent) + " -> " + hex(window));
    // WM-style create goes out after the log line, so the log shows the creation before the
    // procedure's message line.
    if (window) deliver(window, kCreate, 0, 0);
    return window;
}
PE_WINAPI BOOL DestroyWindow(void* window) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const bool live = g_windows.count(window) != 0;
    logCall("DestroyWindow " + hex(window) + (live ? "" : " (no such window)"));
    if (!live) return 0;
    // Both messages go out while the window is still in g_windows, since deliver finds the
    // procedure through that entry; it is erased only afterwards.
    deliver(window, kDestroy, 0, 0);
    deliver(window, kNcDestroy, 0, 0);
    g_windows.erase(window);
    if (g_capture == window) g_capture = nullptr;
    return 1;
}
PE_WINAPI int32_t SetWindowLongW(void* window, int32_t index, int32_t value) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    logCall("SetWindowLongW " + hex(window) + " " + std::to_string(index) + " " + hex(uint32_t(value)));
    const auto w = g_windows.find(window);
    if (w == g_windows.end() || index != kUserData) return 0;
    const intptr_t previous = w->second.userData;
    w->second.userData = value;
    // The old user data, 0 for a window that never had any set.
    return int32_t(previous);
}
PE_WINAPI int32_t GetWindowLongW(void* window, int32_t index) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    const auto w = g_windows.find(window);
    return w == g_windows.end() || index != kUserData ? 0 : int32_t(w->second.userData);
}
PE_WINAPI intptr_t DefWindowProcW(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    logCall("DefWindowProcW " + hex(window) + " " + hex(message) + " " + hex(wParam) + " " + hex(uintptr_t(lParam)));
    // Logs and returns 0; no default handling is done.
    return 0;
}
// A device context token for the paint record's first word.
constexpr uintptr_t kDeviceContext = 0x7FFC0001;
PE_WINAPI void* BeginPaint(void* window, void* record) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    logCall("BeginPaint " + hex(window));
    if (!record || !g_windows.count(window)) return nullptr;
    *static_cast<void**>(record) = reinterpret_cast<void*>(kDeviceContext);
    return reinterpret_cast<void*>(kDeviceContext);
}
PE_WINAPI BOOL EndPaint(void* window, const void*) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    logCall("EndPaint " + hex(window));
    return 1;
}
PE_WINAPI void* GetCapture() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_capture;
}
PE_WINAPI void* SetCapture(void* window) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    logCall("SetCapture " + hex(window));
    void* previous = g_capture;
    // A window that is not live leaves the capture as it was, but the previous capture is still
    // returned.
    if (g_windows.count(window)) g_capture = window;
    return previous;
}
PE_WINAPI BOOL ReleaseCapture() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    logCall("ReleaseCapture");
    g_capture = nullptr;
    return 1;
}
PE_WINAPI BOOL InvalidateRect(void* window, const int32_t* rect, BOOL erase) {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    std::string area = "all";
    // The four values are logged in the order given; a null rect logs as "all".
    if (rect)
        area = std::to_string(rect[0]) + "," + std::to_string(rect[1]) + "," + std::to_string(rect[2]) + "," +
               std::to_string(rect[3]);
    logCall("InvalidateRect " + hex(window) + " " + area + " erase=" + std::to_string(erase));
    return g_windows.count(window) ? 1 : 0;
}
// The standard cursors are resources of the system: a non-zero token each.
PE_WINAPI void* LoadCursorW(void* instance, const char16_t* name) {
    // System cursors only: e.g. name 0x7F00 with a null instance gives 0x7FFD7F00. Any non-null
    // instance gives null.
    return instance == nullptr ? reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(name) | 0x7FFD0000u) : nullptr;
}

// Pairs each function's name text with its address for the import table.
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

std::vector<std::string> user32Calls() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Returns a copy, so the caller reads it outside the lock.
    return g_calls;
}
void clearUser32Calls() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    g_calls.clear();
}
int32_t registeredWindowClasses() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return int32_t(g_classes.size());
}
int32_t liveWindows() {
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return int32_t(g_windows.size());
}
intptr_t sendWindowMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return deliver(window, message, wParam, lParam);
}

const StandIn* detail::user32StandIns(uint32_t* count) {
    *count = sizeof kUser32 / sizeof kUser32[0];
    return kUser32;
}

}  // namespace pe

// The recording stand-in of the window platform (every build but Windows).
#if !defined(_WIN32)
#include "plugin_framework/gui/window_platform_recorder.h"

#include <cstdio>

namespace winui {

namespace {

// Keeps each unit below 0x80 as one char, writes '?' for any other, and stops at the first zero
// unit; a null pointer gives an empty string, so "Ab" plus one non-ASCII unit becomes "Ab?".
std::string narrow(const WChar16* text) {
    std::string s;
    for (; text && *text; ++text) s.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return s;
}

// Formats a handle for log lines with %#lx: 0x1010 prints as "0x1010", but null prints as "0",
// since the # flag adds no prefix to zero.
std::string hex(const void* p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%#lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return buffer;
}

// Each recorded call appends one line, so tests read platformRecord().log in call order.
void log(const std::string& line) { platformRecord().log.push_back(line); }

int moduleAnchor;  // its address stands for the library's module

}  // namespace

// A function-local static, made on first use and shared by every function here;
// resetPlatformRecord replaces its contents, so references held to it stay valid.
PlatformRecord& platformRecord() {
    static PlatformRecord record;
    return record;
}

// Assigning a fresh record also puts nextHandle back to 0x1000 and defaultResult back to its
// initial value, and clears capture and failNextCreate.
void resetPlatformRecord() { platformRecord() = PlatformRecord(); }

// A fixed made-up value that never refers to a real object: beginPaint hands it out and endPaint
// logs it, so tests compare against this function rather than a literal.
Handle recordedDeviceContext() { return reinterpret_cast<Handle>(uintptr_t(0xDC00)); }

// The call is logged before any check, so rejected registrations show up too; classes are keyed by
// the narrowed name, so two names differing only in non-ASCII units collide.
bool registerClass(const WindowClass& windowClass) {
    const std::string name = narrow(windowClass.className);
    log("registerClass " + name);
    if (windowClass.size != sizeof(WindowClass) || name.empty()) return false;
    return platformRecord().classes.emplace(name, windowClass).second;  // a second registration fails
}

// Succeeds only when the class exists, was registered with this same instance and no live window
// names it; on any failure the record is left unchanged.
bool unregisterClass(const WChar16* className, Handle instance) {
    const std::string name = narrow(className);
    log("unregisterClass " + name + " " + hex(instance));
    PlatformRecord& r = platformRecord();
    const auto it = r.classes.find(name);
    if (it == r.classes.end() || it->second.instance != instance) return false;
    for (const auto& w : r.windows)
        if (w.second.className == name) return false;  // windows of the class still exist
    r.classes.erase(it);
    return true;
}

Handle openWindow(uint32_t extendedStyle, const WChar16* className, uint32_t style, int32_t x, int32_t y,
                    int32_t width, int32_t height, Handle parent, Handle instance) {
    const std::string name = narrow(className);
    log("createWindow " + name + " " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) +
        "x" + std::to_string(height) + " parent " + hex(parent));
    PlatformRecord& r = platformRecord();
    // The flag is spent by this one call even when the class is also missing.
    if (r.failNextCreate || r.classes.count(name) == 0) {
        r.failNextCreate = false;
        return nullptr;
    }
    const Handle window = reinterpret_cast<Handle>(r.nextHandle);
    // Handles start at 0x1000 and step by 0x10, so the first window is 0x1000 and the second
    // 0x1010; none is reused until a reset.
    r.nextHandle += 0x10;
    r.windows[window] = RecordedWindow{name, style, extendedStyle, x, y, width, height, parent, instance, 0};
    return window;
}

bool closeWindow(Handle window) {
    log("destroyWindow " + hex(window));
    PlatformRecord& r = platformRecord();
    if (r.windows.count(window) == 0) return false;
    sendMessage(window, MSG_DESTROY, 0, 0);  // as the platform does, before the window goes
    // Erased only after the destroy message, so the procedure can still read the window's user
    // data while handling it.
    r.windows.erase(window);
    // Cleared so that capturedWindow never names a window that is gone.
    if (r.capture == window) r.capture = nullptr;
    return true;
}

// Unknown windows are ignored here, and userData reads them as 0, like a window never given a
// value.
void setUserData(Handle window, intptr_t value) {
    const auto it = platformRecord().windows.find(window);
    if (it != platformRecord().windows.end()) it->second.userData = value;
}

intptr_t userData(Handle window) {
    const auto it = platformRecord().windows.find(window);
    return it == platformRecord().windows.end() ? 0 : it->second.userData;
}

// Returns whatever the test put in defaultResult, so a test can tell when a procedure fell through
// to the default.
intptr_t defaultProcedure(Handle window, uint32_t message, uintptr_t, intptr_t) {
    log("defaultProcedure " + hex(window) + " " + std::to_string(message));
    return platformRecord().defaultResult;
}

// The whole record is reset and then given only the device context; the window is not checked, and
// the result is never null.
Handle beginPaint(Handle window, PaintRecord* record) {
    log("beginPaint " + hex(window));
    *record = PaintRecord{};
    record->deviceContext = recordedDeviceContext();
    return record->deviceContext;
}

void endPaint(Handle window, const PaintRecord* record) {
    log("endPaint " + hex(window) + " " + hex(record->deviceContext));
}

Handle capturedWindow() { return platformRecord().capture; }

void captureMouse(Handle window) {
    log("setCapture " + hex(window));
    platformRecord().capture = window;
}

void releaseMouse() {
    log("releaseCapture");
    platformRecord().capture = nullptr;
}

bool invalidate(Handle window, const Rect* rect, bool erase) {
    log("invalidateRect " + hex(window) + " " +
        (rect ? std::to_string(rect->left) + "," + std::to_string(rect->top) + "," + std::to_string(rect->right) +
                    "," + std::to_string(rect->bottom)
              : std::string("all")) +
        (erase ? " erase" : ""));
    // The log shows the rectangle as left,top,right,bottom or "all" for null; only a live window
    // gives true.
    return platformRecord().windows.count(window) != 0;
}

// The same resource number the Windows build passes to LoadCursorW.
Handle arrowCursor() { return reinterpret_cast<Handle>(uintptr_t(32512)); }

Handle libraryModuleHandle() { return &moduleAnchor; }

// Not logged; it calls the class procedure at once and returns 0 for an unknown window, a missing
// class or a null procedure.
intptr_t sendMessage(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    PlatformRecord& r = platformRecord();
    const auto w = r.windows.find(window);
    if (w == r.windows.end()) return 0;
    const auto c = r.classes.find(w->second.className);
    if (c == r.classes.end() || !c->second.procedure) return 0;
    return c->second.procedure(window, message, wParam, lParam);
}

}  // namespace winui
#endif

// The window bases' platform calls on Windows: user32 and kernel32.
#if defined(_WIN32)
#include "plugin_framework/gui/window_platform.h"

#include <windows.h>

// The records below are reinterpreted as their Win32 counterparts, so their sizes must match;
// these checks cover size only, not field order.
static_assert(sizeof(winui::WindowClass) == sizeof(WNDCLASSEXW), "window-class record layout");
static_assert(sizeof(winui::PaintRecord) == sizeof(PAINTSTRUCT), "paint record layout");
static_assert(sizeof(winui::Rect) == sizeof(RECT), "rectangle layout");

namespace winui {

bool registerClass(const WindowClass& windowClass) {
    // RegisterClassExW returns a class atom, and zero on failure, such as a name already
    // registered.
    return RegisterClassExW(reinterpret_cast<const WNDCLASSEXW*>(&windowClass)) != 0;
}

bool unregisterClass(const WChar16* className, Handle instance) {
    return UnregisterClassW(className, static_cast<HINSTANCE>(instance)) != 0;
}

Handle openWindow(uint32_t extendedStyle, const WChar16* className, uint32_t style, int32_t x, int32_t y,
                    int32_t width, int32_t height, Handle parent, Handle instance) {
    // The window gets no title, no menu and no creation parameter; the result is null when
    // creation fails.
    return CreateWindowExW(extendedStyle, className, nullptr, style, x, y, width, height, static_cast<HWND>(parent),
                           nullptr, static_cast<HINSTANCE>(instance), nullptr);
}

bool closeWindow(Handle window) { return DestroyWindow(static_cast<HWND>(window)) != 0; }

// Uses the window's GWLP_USERDATA slot; userData reads the same slot, which is 0 until set.
void setUserData(Handle window, intptr_t value) { SetWindowLongPtrW(static_cast<HWND>(window), GWLP_USERDATA, value); }

intptr_t userData(Handle window) { return GetWindowLongPtrW(static_cast<HWND>(window), GWLP_USERDATA); }

intptr_t defaultProcedure(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return DefWindowProcW(static_cast<HWND>(window), message, wParam, lParam);
}

Handle beginPaint(Handle window, PaintRecord* record) {
    return BeginPaint(static_cast<HWND>(window), reinterpret_cast<PAINTSTRUCT*>(record));
}

void endPaint(Handle window, const PaintRecord* record) {
    EndPaint(static_cast<HWND>(window), reinterpret_cast<const PAINTSTRUCT*>(record));
}

Handle capturedWindow() { return GetCapture(); }

void captureMouse(Handle window) { SetCapture(static_cast<HWND>(window)); }

void releaseMouse() { ReleaseCapture(); }

bool invalidate(Handle window, const Rect* rect, bool erase) {
    // A null rectangle invalidates the whole client area.
    return InvalidateRect(static_cast<HWND>(window), reinterpret_cast<const RECT*>(rect), erase ? TRUE : FALSE) != 0;
}

// A null instance asks for one of the system's own cursors.
Handle arrowCursor() { return LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); }

Handle libraryModuleHandle() {
    HMODULE module = nullptr;
    // Looks up the module holding this function's own address, so the result is the library with
    // this code rather than the host executable; the unchanged reference count leaves nothing to
    // free, and on failure module stays null.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&libraryModuleHandle), &module);
    return module;
}

}  // namespace winui
#endif

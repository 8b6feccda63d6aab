#pragma once
// The few Windows user-interface calls of the window-owning GUI bases. The
// Windows build calls user32 and kernel32; elsewhere a recording stand-in
// (window_platform_recorder.h) plays the platform, so the bases run in tests.
#include <cstdint>

#include "plugin_framework/wire/calling_convention.h"
#include "plugin_framework/wire/wide_text.h"

namespace winui {

using Handle = void*;  // window, module, cursor, device context
using WindowProcedure = intptr_t(MP_STDCALL*)(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The extended window-class record, in the platform's layout.
struct WindowClass {
    uint32_t size;
    uint32_t style;
    WindowProcedure procedure;
    int32_t classExtra;
    int32_t windowExtra;
    Handle instance;
    Handle icon;
    Handle cursor;
    Handle background;
    const WChar16* menuName;
    const WChar16* className;
    Handle smallIcon;
};

struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// What painting hands out: the device context and the platform's own words.
struct PaintRecord {
    Handle deviceContext;
    int32_t erase;
    Rect area;
    int32_t restore;
    int32_t incUpdate;
    uint8_t reserved[32];
};

constexpr uint32_t CLASS_STYLE_REDRAW = 0x0003;  // redraw on horizontal and vertical size change
constexpr uint32_t STYLE_CHILD_VISIBLE = 0x50000000u;

constexpr uint32_t MSG_DESTROY = 2;
constexpr uint32_t MSG_PAINT = 15;
constexpr uint32_t MSG_CLOSE = 16;
constexpr uint32_t MSG_TIMER = 275;
constexpr uint32_t MSG_MOUSE_MOVE = 512;
constexpr uint32_t MSG_LEFT_BUTTON_DOWN = 513;
constexpr uint32_t MSG_LEFT_BUTTON_UP = 514;

bool registerClass(const WindowClass& windowClass);
bool unregisterClass(const WChar16* className, Handle instance);
Handle openWindow(uint32_t extendedStyle, const WChar16* className, uint32_t style, int32_t x, int32_t y,
                    int32_t width, int32_t height, Handle parent, Handle instance);
bool closeWindow(Handle window);
void setUserData(Handle window, intptr_t value);
intptr_t userData(Handle window);
intptr_t defaultProcedure(Handle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
Handle beginPaint(Handle window, PaintRecord* record);
void endPaint(Handle window, const PaintRecord* record);
Handle capturedWindow();
void captureMouse(Handle window);
void releaseMouse();
bool invalidate(Handle window, const Rect* rect, bool erase);
Handle arrowCursor();
// The library's own module, found from the address of one of its functions
// without changing the module's reference count.
Handle libraryModuleHandle();

}  // namespace winui

#pragma once
// The window-owning graphics view of the window bases (a child window of
// their own in the host's window), and the host interfaces they ask for.
#include "plugin_framework/wire/imp_unknown.h"

// {76FAC807-0C89-465D-9FAF-49B12D964118}
constexpr gmpi::MpGuid MP_IID_GRAPHICS_WIN_GDI = {
    0x76FAC807, 0x0C89, 0x465D, {0x9F, 0xAF, 0x49, 0xB1, 0x2D, 0x96, 0x41, 0x18}};
// {E52FAA41-42C3-40A6-A11A-E69DB335CE50}
constexpr gmpi::MpGuid MP_IID_WINDOWS_GUI_HOST = {
    0xE52FAA41, 0x42C3, 0x40A6, {0xA1, 0x1A, 0xE6, 0x9D, 0xB3, 0x35, 0xCE, 0x50}};
// {B1EFF8C9-9ADC-450B-BCD6-D359CFDC8275}
constexpr gmpi::MpGuid SE_IID_WINDOWS_GUI_HOST2 = {
    0xB1EFF8C9, 0x9ADC, 0x450B, {0xBC, 0xD6, 0xD3, 0x59, 0xCF, 0xDC, 0x82, 0x75}};

struct IMpGraphicsWinGdi : gmpi::IMpUnknown {
    // slot 3: out[0], out[1] = width, height each clamped to 15..100.
    virtual int32_t MP_STDCALL proposeSize(int32_t width, int32_t height, int32_t* out) = 0;
    // slot 4: the view's rectangle, four words in the order given (top,
    // bottom, left, right: the window goes at left, top).
    virtual int32_t MP_STDCALL assignBounds(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    // slot 5: creates the child window in parent; *window receives it.
    virtual int32_t MP_STDCALL createWindow(void* parent, void** window) = 0;
    virtual int32_t MP_STDCALL destroyWindow() = 0;  // slot 6
};

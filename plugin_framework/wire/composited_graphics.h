#pragma once
// The composited graphics view of SeGuiCompositedGfxBase, and the host
// interface it talks to.
#include "plugin_framework/wire/imp_unknown.h"

// {0157347B-3FD3-4CEE-947E-88F694349254}
constexpr gmpi::MpGuid SE_IID_GRAPHICS_COMPOSITED = {
    0x0157347B, 0x3FD3, 0x4CEE, {0x94, 0x7E, 0x88, 0xF6, 0x94, 0x34, 0x92, 0x54}};
// {2A3F4D28-52C5-4A31-BF85-B79853265F65}
constexpr gmpi::MpGuid SE_IID_GRAPHICS_COMPOSITED_HOST = {
    0x2A3F4D28, 0x52C5, 0x4A31, {0xBF, 0x85, 0xB7, 0x98, 0x53, 0x26, 0x5F, 0x65}};

struct ISeGraphicsComposited : gmpi::IMpUnknown {
    virtual int32_t MP_STDCALL compositedReserved3(int32_t) = 0;  // slot 3
    // slot 4: out[0], out[1] = width, height each clamped to 15..100.
    virtual int32_t MP_STDCALL proposeSize(int32_t width, int32_t height, int32_t* out) = 0;
    // slot 5: the view's rectangle, four words in the order given.
    virtual int32_t MP_STDCALL assignBounds(int32_t a, int32_t b, int32_t c, int32_t d) = 0;
    virtual int32_t MP_STDCALL compositedReserved6() = 0;                            // slot 6
    virtual int32_t MP_STDCALL compositedReserved7() = 0;                            // slot 7
    virtual int32_t MP_STDCALL compositedReserved8(int32_t, int32_t, int32_t) = 0;   // slot 8
    virtual int32_t MP_STDCALL compositedReserved9(int32_t, int32_t, int32_t) = 0;   // slot 9
    virtual int32_t MP_STDCALL compositedReserved10(int32_t, int32_t, int32_t) = 0;  // slot 10
};

// The host side: pointer capture and invalidation of the composited view.
struct ISeGraphicsCompositedHost : gmpi::IMpUnknown {
    virtual int32_t MP_STDCALL captureView() = 0;                // slot 3
    virtual int32_t MP_STDCALL viewCaptured(int32_t* captured) = 0;  // slot 4
    virtual int32_t MP_STDCALL releaseViewCapture() = 0;         // slot 5
    virtual int32_t MP_STDCALL invalidateViewRect(const void* rect) = 0;  // slot 6
};

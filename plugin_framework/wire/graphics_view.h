#pragma once
// The view interface of a graphics GUI: size negotiation, bounds, drawing and
// pointer events. IMpGraphics2 extends IMpGraphics with slots 9 and 10.
#include "plugin_framework/wire/draw_records.h"
#include "plugin_framework/wire/imp_unknown.h"

namespace gmpi_gui_api {

// {6AEF51B9-C92A-472B-A53E-4A476DF85C85}
constexpr gmpi::MpGuid MP_IID_GRAPHICS2 = {0x6AEF51B9, 0xC92A, 0x472B, {0xA5, 0x3E, 0x4A, 0x47, 0x6D, 0xF8, 0x5C, 0x85}};
// {4540C6EE-98AB-4C79-B857-66AE64249125}
constexpr gmpi::MpGuid MP_IID_GRAPHICS = {0x4540C6EE, 0x98AB, 0x4C79, {0xB8, 0x57, 0x66, 0xAE, 0x64, 0x24, 0x91, 0x25}};

struct IMpGraphics : gmpi::IMpUnknown {
    // slot 3: the size the view wants out of the available one.
    virtual int32_t MP_STDCALL proposeSize(gmpi_gui::DrawSize available, gmpi_gui::DrawSize* desired) = 0;
    // slot 4: the view's rectangle in the host's panel.
    virtual int32_t MP_STDCALL assignBounds(gmpi_gui::DrawRect bounds) = 0;
    // slot 5: draws on the context (asked for IDrawTarget).
    virtual int32_t MP_STDCALL draw(gmpi::IMpUnknown* context) = 0;
    virtual int32_t MP_STDCALL pointerPressed(int32_t flags, gmpi_gui::DrawPoint point) = 0;   // slot 6
    virtual int32_t MP_STDCALL pointerMoved(int32_t flags, gmpi_gui::DrawPoint point) = 0;     // slot 7
    virtual int32_t MP_STDCALL pointerReleased(int32_t flags, gmpi_gui::DrawPoint point) = 0;  // slot 8
};

struct IMpGraphics2 : IMpGraphics {
    virtual int32_t MP_STDCALL pointerFallback(gmpi_gui::DrawPoint point) = 0;  // slot 9
    virtual int32_t MP_STDCALL gfxReserved(int32_t, int32_t, int32_t) = 0;     // slot 10
};

}  // namespace gmpi_gui_api

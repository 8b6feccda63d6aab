#pragma once
// The host interface of a graphics view: its drawing factory, invalidation
// and the pointer grab. Slots 3 and 6 are the host's and never called.
#include "plugin_framework/wire/draw_factory.h"
#include "plugin_framework/wire/draw_records.h"

namespace gmpi_gui {

// {E394AF51-C4D0-4885-84F1-963CA8182964}
constexpr gmpi::MpGuid MP_IID_VIEW_HOST = {0xE394AF51, 0xC4D0, 0x4885, {0x84, 0xF1, 0x96, 0x3C, 0xA8, 0x18, 0x29, 0x64}};

struct IViewHost : gmpi::IMpUnknown {
    virtual int32_t MP_STDCALL viewHostReserved3() = 0;                        // slot 3
    virtual int32_t MP_STDCALL fetchDrawFactory(IDrawFactory** out) = 0;       // slot 4
    // slot 5: the area is drawn again by a later draw call; null: the whole view.
    virtual int32_t MP_STDCALL invalidateArea(const DrawRect* area) = 0;
    virtual int32_t MP_STDCALL viewHostReserved6() = 0;                        // slot 6
    virtual int32_t MP_STDCALL grabPointer() = 0;                              // slot 7
    // slot 8: non-zero while this view holds the pointer.
    virtual int32_t MP_STDCALL pointerGrabbed(int32_t* grabbed) = 0;
    virtual int32_t MP_STDCALL releasePointer() = 0;                           // slot 9
};

}  // namespace gmpi_gui

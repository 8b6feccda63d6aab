#pragma once
// The interface of a REG_GUI object: the host delivers GUI pin values through
// it and runs the pins' callbacks.
#include "plugin_framework/wire/imp_unknown.h"

namespace gmpi {

// {CACB3203-4A57-4209-9E00-0C4B950457F6}
constexpr MpGuid MP_IID_GUI_PLUGIN = {0xCACB3203, 0x4A57, 0x4209, {0x9E, 0x00, 0x0C, 0x4B, 0x95, 0x04, 0x57, 0xF6}};

struct IMpUserInterface : IMpUnknown {
    virtual int32_t MP_STDCALL prepare() = 0;  // slot 3
    // slot 4: stores a pin's value; the pin's callback does not run.
    virtual int32_t MP_STDCALL deliverPinValue(int32_t pinIndex, int32_t voice, int32_t size,
                                               const void* bytes) = 0;
    // slot 5: runs the pin's callback.
    virtual int32_t MP_STDCALL pinUpdated(int32_t pinIndex, int32_t voice) = 0;
    virtual int32_t MP_STDCALL uiReservedA(int32_t, int32_t, int32_t) = 0;  // slot 6
    virtual int32_t MP_STDCALL uiReservedB() = 0;                           // slot 7
    virtual int32_t MP_STDCALL uiReservedC(int32_t) = 0;                    // slot 8
};

}  // namespace gmpi

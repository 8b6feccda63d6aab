#pragma once
// The interfaces of a REG_GUI_GFX object's pin side. IMpUserInterface2B
// extends IMpUserInterface2 with pinUpdated at slot 10.
#include "plugin_framework/wire/imp_unknown.h"

namespace gmpi {

// {21B0EC11-6B66-4B72-928E-77E93A31A628}
constexpr MpGuid MP_IID_GUI_PLUGIN2B = {0x21B0EC11, 0x6B66, 0x4B72, {0x92, 0x8E, 0x77, 0xE9, 0x3A, 0x31, 0xA6, 0x28}};
// {9CD06775-F5C2-4321-812D-0958153294B8}
constexpr MpGuid MP_IID_GUI_PLUGIN2 = {0x9CD06775, 0xF5C2, 0x4321, {0x81, 0x2D, 0x09, 0x58, 0x15, 0x32, 0x94, 0xB8}};

struct IMpUserInterface2 : IMpUnknown {
    virtual int32_t MP_STDCALL attachHost(IMpUnknown* host) = 0;  // slot 3
    virtual int32_t MP_STDCALL prepare() = 0;                     // slot 4
    // slot 5: stores a pin's value; the pin's callback does not run.
    virtual int32_t MP_STDCALL deliverPinValue(int32_t pinIndex, int32_t voice, int32_t size,
                                               const void* bytes) = 0;
    virtual int32_t MP_STDCALL ui2ReservedA(int32_t, int32_t, int32_t) = 0;  // slot 6
    virtual int32_t MP_STDCALL ui2ReservedB(int32_t, int32_t, int32_t) = 0;  // slot 7
    virtual int32_t MP_STDCALL ui2ReservedC(int32_t) = 0;                    // slot 8
    virtual int32_t MP_STDCALL ui2ReservedD(int32_t, int32_t, int32_t) = 0;  // slot 9
};

struct IMpUserInterface2B : IMpUserInterface2 {
    // slot 10: runs the pin's callback.
    virtual int32_t MP_STDCALL pinUpdated(int32_t pinIndex, int32_t voice) = 0;
};

}  // namespace gmpi

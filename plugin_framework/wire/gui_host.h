#pragma once
// The host interface a REG_GUI object sends its pin values through.
#include "plugin_framework/wire/imp_unknown.h"

namespace gmpi {

// {174F9DDC-1850-40DB-BAF0-E0B41D079645}
constexpr MpGuid MP_IID_GUI_HOST = {0x174F9DDC, 0x1850, 0x40DB, {0xBA, 0xF0, 0xE0, 0xB4, 0x1D, 0x07, 0x96, 0x45}};

struct IGuiHost : IMpUnknown {
    // slot 3: a GUI pin's new value; the host copies the bytes during the call.
    virtual int32_t MP_STDCALL pinFromGui(int32_t pinIndex, int32_t size, const void* bytes, int32_t voice) = 0;
};

}  // namespace gmpi

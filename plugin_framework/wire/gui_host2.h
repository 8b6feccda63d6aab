#pragma once
// The host interface of a REG_GUI_GFX object: pin values to the host, and the
// resource locator and streams the text style cache reads its sheet through.
// Slots 4 to 7 are the host's and never called by the pack.
#include "plugin_framework/wire/imp_unknown.h"
#include "plugin_framework/wire/mp_string_interface.h"

namespace gmpi {

// {DE009D92-E281-4F92-9996-200F49690028}
constexpr MpGuid MP_IID_GUI_HOST2 = {0xDE009D92, 0xE281, 0x4F92, {0x99, 0x96, 0x20, 0x0F, 0x49, 0x69, 0x00, 0x28}};

struct IGuiHost2 : IMpUnknown {
    // slot 3: a GUI pin's new value; the host copies the bytes during the call.
    virtual int32_t MP_STDCALL pinFromGui(int32_t pinIndex, int32_t size, const void* bytes, int32_t voice) = 0;
    virtual int32_t MP_STDCALL hostReserved4() = 0;  // slot 4
    virtual int32_t MP_STDCALL hostReserved5() = 0;  // slot 5
    virtual int32_t MP_STDCALL hostReserved6() = 0;  // slot 6
    virtual int32_t MP_STDCALL hostReserved7() = 0;  // slot 7
    // slot 8: writes the locator of the resource (scope, name) into out.
    virtual int32_t MP_STDCALL lookupResourceLocator(const char* scope, const char* name, IString* out) = 0;
    // slot 9: a readable IResourceStream for the locator, or null.
    virtual int32_t MP_STDCALL openResourceStream(const char* locator, IMpUnknown** out) = 0;
};

}  // namespace gmpi

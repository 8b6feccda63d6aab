#pragma once
// The window-owning GUI base that also holds the host's second windows GUI
// interface.
#include "plugin_framework/gui/mp_gui_windows_gfx_base.h"

class SeGuiWindowsGfxBase : public MpGuiWindowsGfxBase {
public:
    SeGuiWindowsGfxBase() = default;
    ~SeGuiWindowsGfxBase() override;

    int32_t MP_STDCALL addRef() override { return ++refCount; }
    int32_t MP_STDCALL release() override;
    // As MpGuiWindowsGfxBase, then the second windows GUI host.
    int32_t MP_STDCALL attachHost(gmpi::IMpUnknown* host) override;

    gmpi::IMpUnknown* windowsGuiHost2Interface() const { return windowsGuiHost2; }

protected:
    int32_t refCount = 1;  // this class's own count
    gmpi::IMpUnknown* windowsGuiHost2 = nullptr;  // one owned reference, or null
};

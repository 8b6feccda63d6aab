#pragma once
// A GUI base drawn by the host into a composited view: MpGuiBase plus
// ISeGraphicsComposited, talking to the host's composited-view interface.
#include "plugin_framework/gui/mp_gui_base.h"
#include "plugin_framework/wire/composited_graphics.h"

class SeGuiCompositedGfxBase : public MpGuiBase, public ISeGraphicsComposited {
public:
    SeGuiCompositedGfxBase() = default;
    ~SeGuiCompositedGfxBase() override;

    // Both interfaces: the composited-view id answers with that interface,
    // tested first; otherwise as MpGuiBase_base. One count.
    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override;
    int32_t MP_STDCALL addRef() override { return ++refCount; }
    int32_t MP_STDCALL release() override;
    // IGuiHost, then the composited host; throws std::runtime_error("host
    // Interfaces not supported") when one is missing.
    int32_t MP_STDCALL attachHost(gmpi::IMpUnknown* host) override;

    // ISeGraphicsComposited
    int32_t MP_STDCALL compositedReserved3(int32_t) override { return gmpi::RC_OK; }
    int32_t MP_STDCALL proposeSize(int32_t width, int32_t height, int32_t* out) override;
    int32_t MP_STDCALL assignBounds(int32_t a, int32_t b, int32_t c, int32_t d) override;
    int32_t MP_STDCALL compositedReserved6() override { return gmpi::RC_OK; }
    int32_t MP_STDCALL compositedReserved7() override { return gmpi::RC_OK; }
    int32_t MP_STDCALL compositedReserved8(int32_t, int32_t, int32_t) override { return gmpi::RC_OK; }
    int32_t MP_STDCALL compositedReserved9(int32_t, int32_t, int32_t) override { return gmpi::RC_OK; }
    int32_t MP_STDCALL compositedReserved10(int32_t, int32_t, int32_t) override { return gmpi::RC_OK; }

    // Host calls; each is skipped without a composited host.
    void setCapture();
    void releaseCapture();
    bool isPointerGrabbed();
    void invalidateRect(const void* rect, bool erase);

    const int32_t* bounds() const { return viewBounds; }

protected:
    int32_t refCount = 1;  // this class's own count
    ISeGraphicsCompositedHost* compositedHost = nullptr;  // one owned reference, or null
    int32_t viewBounds[4] = {0, 0, 0, 0};
};

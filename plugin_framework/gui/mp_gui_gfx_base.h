#pragma once
// The base of the graphics GUIs: MpGuiBase2's pins plus a graphics view
// (gmpi_gui_api::IMpGraphics2), its bounds, the host's IViewHost and the one
// reference count both interfaces share. A graphics GUI overrides draw and
// the pointer slots; draw's context is asked for IDrawTarget (see
// DrawTargetRef::fromContext).
#include "plugin_framework/gui/mp_gui_base2.h"
#include "plugin_framework/wire/graphics_view.h"
#include "plugin_framework/wire/view_host.h"

namespace gmpi_gui {

class MpGuiGfxBase : public MpGuiBase2, public gmpi_gui_api::IMpGraphics2 {
public:
    MpGuiGfxBase() = default;
    ~MpGuiGfxBase() override;

    // Shared by both interfaces: the view ids answer with the view, the pin
    // side's ids with the primary interface; one count.
    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override;
    int32_t MP_STDCALL addRef() override { return ++refCount; }
    int32_t MP_STDCALL release() override;
    // Asks the host for IViewHost (optional), then for IGuiHost2 as MpGuiBase2 does.
    int32_t MP_STDCALL attachHost(gmpi::IMpUnknown* host) override;

    // gmpi_gui_api::IMpGraphics2, default behaviour
    // desired = available with each side raised to at least 1 (NaN gives 1).
    int32_t MP_STDCALL proposeSize(DrawSize available, DrawSize* desired) override;
    // Stores a changed rectangle (a NaN edge counts as changed) and invalidates the view.
    int32_t MP_STDCALL assignBounds(DrawRect bounds) override;
    int32_t MP_STDCALL draw(gmpi::IMpUnknown*) override { return gmpi::RC_OK; }
    int32_t MP_STDCALL pointerPressed(int32_t, DrawPoint point) override { return pointerFallback(point); }
    int32_t MP_STDCALL pointerMoved(int32_t, DrawPoint point) override { return pointerFallback(point); }
    int32_t MP_STDCALL pointerReleased(int32_t, DrawPoint point) override { return pointerFallback(point); }
    int32_t MP_STDCALL pointerFallback(DrawPoint) override { return gmpi::RC_OK; }
    int32_t MP_STDCALL gfxReserved(int32_t, int32_t, int32_t) override { return gmpi::RC_FAILED; }

    const DrawRect& viewBounds() const { return bounds; }
    IViewHost* viewHostInterface() const { return viewHost; }

protected:
    // View host calls; each is skipped (nothing happens) without a view host.
    void invalidateView();
    void grabPointer();
    bool pointerGrabbed();
    void releasePointer();

    IViewHost* viewHost = nullptr;  // one owned reference, or null
    DrawRect bounds{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t refCount = 1;
};

}  // namespace gmpi_gui

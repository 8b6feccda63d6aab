/*
 * Adds the graphics view to MpGuiBase2: one reference count that deletes the object when it falls
 * to zero, an optional IViewHost reference held next to the IGuiHost2 one, and default sizing and
 * bounds handling. The protected helpers forward to the view host and do nothing without it, so
 * the GUI still works before attachHost or with a host that lacks IViewHost.
 */
#include "plugin_framework/gui/mp_gui_gfx_base.h"

#include <utility>

namespace gmpi_gui {

MpGuiGfxBase::~MpGuiGfxBase() {
    if (viewHost) std::exchange(viewHost, nullptr)->release();
}

int32_t MpGuiGfxBase::queryInterface(const gmpi::MpGuid& iid, void** out) {
    if (!out) return gmpi::RC_FAILED;
    *out = nullptr;
    // The view ids are tested first; every other id goes to primaryFor, so asking either interface
    // for IMpUnknown yields the same IMpUserInterface2B pointer.
    if (gmpi::guidEquals(iid, gmpi_gui_api::MP_IID_GRAPHICS2) || gmpi::guidEquals(iid, gmpi_gui_api::MP_IID_GRAPHICS))
        *out = static_cast<gmpi_gui_api::IMpGraphics2*>(this);
    else
        *out = primaryFor(iid);
    if (!*out) return gmpi::RC_UNSUPPORTED;
    addRef();
    return gmpi::RC_OK;
}

int32_t MpGuiGfxBase::release() {
    // The count is copied before the delete, because refCount is gone once the object is deleted.
    const int32_t count = --refCount;
    if (count == 0) delete this;
    return count;
}

int32_t MpGuiGfxBase::attachHost(gmpi::IMpUnknown* host) {
    if (viewHost) std::exchange(viewHost, nullptr)->release();
    // The view host query's result is ignored, so the returned code depends only on IGuiHost2.
    if (host) host->queryInterface(MP_IID_VIEW_HOST, reinterpret_cast<void**>(&viewHost));
    return MpGuiBase2::attachHost(host);
}

int32_t MpGuiGfxBase::proposeSize(DrawSize available, DrawSize* desired) {
    if (!desired) return gmpi::RC_FAILED;
    // The comparison is false for NaN, which then gives 1; available 0.5 by 300 gives 1 by 300.
    desired->width = available.width > 1.0f ? available.width : 1.0f;
    desired->height = available.height > 1.0f ? available.height : 1.0f;
    return gmpi::RC_OK;
}

int32_t MpGuiGfxBase::assignBounds(DrawRect r) {
    // Written as "not equal" so that a NaN edge counts as changed.
    if (!(r.left == bounds.left) || !(r.top == bounds.top) || !(r.right == bounds.right) ||
        !(r.bottom == bounds.bottom)) {
        bounds = r;
        invalidateView();
    }
    return gmpi::RC_OK;
}

void MpGuiGfxBase::invalidateView() {
    if (viewHost) viewHost->invalidateArea(nullptr);
}

void MpGuiGfxBase::grabPointer() {
    if (viewHost) viewHost->grabPointer();
}

bool MpGuiGfxBase::pointerGrabbed() {
    // Starts at 0, so the answer is false without a view host or when the host writes nothing.
    int32_t grabbed = 0;
    if (viewHost) viewHost->pointerGrabbed(&grabbed);
    return grabbed != 0;
}

void MpGuiGfxBase::releasePointer() {
    if (viewHost) viewHost->releasePointer();
}

}  // namespace gmpi_gui

/*
 * Adds the composited-view interface to the MpGuiBase GUI. attachHost takes the host's
 * composited-view interface. The ISeGraphicsComposited calls store a clamped size proposal and the
 * view bounds, and the capture and invalidation helpers forward to that host when one is attached.
 * Lifetime runs on this class's own count, which starts at 1 for the creator.
 */
#include "plugin_framework/gui/se_gui_composited_gfx_base.h"

#include <stdexcept>
#include <utility>

#include "plugin_framework/gui/size_proposal.h"

SeGuiCompositedGfxBase::~SeGuiCompositedGfxBase() {
    if (compositedHost) std::exchange(compositedHost, nullptr)->release();
}

int32_t SeGuiCompositedGfxBase::queryInterface(const gmpi::MpGuid& iid, void** out) {
    if (!out) return gmpi::RC_FAILED;
    if (gmpi::guidEquals(iid, SE_IID_GRAPHICS_COMPOSITED)) {
        *out = static_cast<ISeGraphicsComposited*>(this);
        addRef();
        return gmpi::RC_OK;
    }
    return MpGuiBase_base::queryInterface(iid, out);
}

int32_t SeGuiCompositedGfxBase::release() {
    const int32_t count = --refCount;
    if (count == 0) delete this;
    return count;
}

int32_t SeGuiCompositedGfxBase::attachHost(gmpi::IMpUnknown* host) {
    MpGuiBase_base::attachHost(host);  // throws without IGuiHost
    // Drops the host held from an earlier attach, so a second attach does not keep two references.
    if (compositedHost) std::exchange(compositedHost, nullptr)->release();
    const int32_t result =
        host->queryInterface(SE_IID_GRAPHICS_COMPOSITED_HOST, reinterpret_cast<void**>(&compositedHost));
    // The throw depends only on the pointer, not on the returned code.
    if (!compositedHost) throw std::runtime_error("host Interfaces not supported");
    return result;
}

int32_t SeGuiCompositedGfxBase::proposeSize(int32_t width, int32_t height, int32_t* out) {
    if (!out) return gmpi::RC_FAILED;
    proposeClampedSize(width, height, out);
    return gmpi::RC_OK;
}

int32_t SeGuiCompositedGfxBase::assignBounds(int32_t a, int32_t b, int32_t c, int32_t d) {
    viewBounds[0] = a;
    viewBounds[1] = b;
    viewBounds[2] = c;
    viewBounds[3] = d;
    return gmpi::RC_OK;
}

void SeGuiCompositedGfxBase::setCapture() {
    if (compositedHost) compositedHost->captureView();
}

void SeGuiCompositedGfxBase::releaseCapture() {
    if (compositedHost) compositedHost->releaseViewCapture();
}

bool SeGuiCompositedGfxBase::isPointerGrabbed() {
    int32_t captured = 0;
    if (compositedHost) compositedHost->viewCaptured(&captured);
    return captured != 0;
}

void SeGuiCompositedGfxBase::invalidateRect(const void* rect, bool) {
    if (compositedHost) compositedHost->invalidateViewRect(rect);
}

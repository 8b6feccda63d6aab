/*
 * Implements the GUI base's host plumbing: it answers the GUI plugin and unknown ids with its
 * IMpUserInterface face, takes a GUI host reference in attachHost and drops it on a new attach or
 * on destruction. Host pin calls are relayed into the GuiPinOwner registry with every exception
 * caught, and outgoing values go to the host's pinFromGui.
 */
#include "plugin_framework/gui/mp_gui_base.h"

#include <stdexcept>
#include <utility>

MpGuiBase_base::~MpGuiBase_base() {
    if (guiHost) std::exchange(guiHost, nullptr)->release();
}

int32_t MpGuiBase_base::queryInterface(const gmpi::MpGuid& iid, void** out) {
    if (!out) return gmpi::RC_FAILED;
    *out = nullptr;
    if (gmpi::guidEquals(iid, gmpi::MP_IID_GUI_PLUGIN) || gmpi::guidEquals(iid, gmpi::MP_IID_UNKNOWN)) {
        *out = static_cast<gmpi::IMpUserInterface*>(this);
        addRef();
        return gmpi::RC_OK;
    }
    return gmpi::RC_UNSUPPORTED;
}

int32_t MpGuiBase_base::attachHost(gmpi::IMpUnknown* host) {
    if (guiHost) std::exchange(guiHost, nullptr)->release();
    int32_t result = gmpi::RC_UNSUPPORTED;
    // The host writes its interface straight into guiHost; a host that fills nothing leaves it
    // null, and attachHost then throws with any earlier host already released.
    if (host) result = host->queryInterface(gmpi::MP_IID_GUI_HOST, reinterpret_cast<void**>(&guiHost));
    if (!guiHost) throw std::runtime_error("host Interfaces not supported");
    return result;
}

int32_t MpGuiBase_base::deliverPinValue(int32_t pinIndex, int32_t voice, int32_t size, const void* bytes) {
    try {
        return deliverValue(pinIndex, voice, size, bytes);
    } catch (...) {
        return gmpi::RC_FAILED;  // no exception crosses the host boundary
    }
}

int32_t MpGuiBase_base::pinUpdated(int32_t pinIndex, int32_t voice) {
    try {
        return callPinCallback(pinIndex, voice);
    } catch (...) {
        return gmpi::RC_FAILED;
    }
}

int32_t MpGuiBase_base::transmitPinValue(int32_t pinIndex, int32_t size, const void* bytes, int32_t voice) {
    return guiHost ? guiHost->pinFromGui(pinIndex, size, bytes, voice) : gmpi::RC_FAILED;
}

int32_t MpGuiBase::release() {
    const int32_t count = --refCount;
    // The count is kept in a local because the members are gone once the object is deleted.
    if (count == 0) delete this;
    return count;
}

/*
 * Implements the pin side of the graphics GUIs: queryInterface answers through primaryFor,
 * attachHost swaps the one held IGuiHost2 reference, and the host's pin calls go to the
 * GuiPinOwner registry with any exception turned into RC_FAILED. transmitPinValue sends values
 * back through the held host and fails while none is attached.
 */
#include "plugin_framework/gui/mp_gui_base2.h"

#include <utility>

MpGuiBase2::~MpGuiBase2() {
    // Clearing the member before release leaves no dangling pointer behind during the release
    // call.
    if (guiHost) std::exchange(guiHost, nullptr)->release();
}

gmpi::IMpUnknown* MpGuiBase2::primaryFor(const gmpi::MpGuid& iid) {
    if (gmpi::guidEquals(iid, gmpi::MP_IID_GUI_PLUGIN2B) || gmpi::guidEquals(iid, gmpi::MP_IID_GUI_PLUGIN2) ||
        gmpi::guidEquals(iid, gmpi::MP_IID_UNKNOWN))
        return static_cast<gmpi::IMpUserInterface2B*>(this);
    return nullptr;
}

int32_t MpGuiBase2::queryInterface(const gmpi::MpGuid& iid, void** out) {
    if (!out) return gmpi::RC_FAILED;
    *out = primaryFor(iid);
    if (!*out) return gmpi::RC_UNSUPPORTED;
    // The caller gets a reference of its own, counted by the subclass's addRef.
    addRef();
    return gmpi::RC_OK;
}

int32_t MpGuiBase2::attachHost(gmpi::IMpUnknown* host) {
    if (guiHost) std::exchange(guiHost, nullptr)->release();
    // guiHost was just cleared, so a host that does not fill the pointer leaves it null and the
    // result is RC_UNSUPPORTED.
    if (host) host->queryInterface(gmpi::MP_IID_GUI_HOST2, reinterpret_cast<void**>(&guiHost));
    return guiHost ? gmpi::RC_OK : gmpi::RC_UNSUPPORTED;
}

int32_t MpGuiBase2::deliverPinValue(int32_t pinIndex, int32_t voice, int32_t size, const void* bytes) {
    try {
        return deliverValue(pinIndex, voice, size, bytes);
    } catch (...) {
        return gmpi::RC_FAILED;  // no exception crosses the host boundary
    }
}

int32_t MpGuiBase2::pinUpdated(int32_t pinIndex, int32_t voice) {
    try {
        return callPinCallback(pinIndex, voice);
    } catch (...) {
        return gmpi::RC_FAILED;
    }
}

int32_t MpGuiBase2::transmitPinValue(int32_t pinIndex, int32_t size, const void* bytes, int32_t voice) {
    return guiHost ? guiHost->pinFromGui(pinIndex, size, bytes, voice) : gmpi::RC_FAILED;
}

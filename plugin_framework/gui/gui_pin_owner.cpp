/*
 * Routes host deliveries to registered GUI pins by index, and wires pins to their owner and
 * callback. Each delivery looks the pin up in guiPins, answers RC_FAILED for an unknown index, and
 * otherwise stores the value through assignIfChanged, whose result decides in deliverAndNotify
 * whether the callback runs. attachPin takes over the callback object and deletes any callback it
 * replaces.
 */
#include "plugin_framework/gui/gui_pin_owner.h"

#include "plugin_framework/gui/mp_gui_pin.h"
#include "plugin_framework/wire/result_codes.h"

int32_t GuiPinOwner::deliverValue(int32_t pinIndex, int32_t voice, int32_t size, const void* bytes) {
    MpGuiPinBase* pin = findPin(pinIndex);
    if (!pin) return gmpi::RC_FAILED;
    pin->assignIfChanged(voice, size, bytes);
    return gmpi::RC_OK;
}

int32_t GuiPinOwner::callPinCallback(int32_t pinIndex, int32_t voice) {
    MpGuiPinBase* pin = findPin(pinIndex);
    if (!pin) return gmpi::RC_FAILED;
    if (pin->callback) pin->callback->invoke(voice);
    return gmpi::RC_OK;
}

int32_t GuiPinOwner::deliverAndNotify(int32_t pinIndex, int32_t voice, int32_t size, const void* bytes) {
    MpGuiPinBase* pin = findPin(pinIndex);
    if (!pin) return gmpi::RC_FAILED;
    if (pin->assignIfChanged(voice, size, bytes) && pin->callback) pin->callback->invoke(voice);
    return gmpi::RC_OK;
}

void GuiPinOwner::insertPin(int32_t pinIndex, MpGuiPinBase* pin) { guiPins.emplace(pinIndex, pin); }

MpGuiPinBase* GuiPinOwner::findPin(int32_t pinIndex) const {
    auto found = guiPins.find(pinIndex);
    return found == guiPins.end() ? nullptr : found->second;
}

// Map keys are ordered, so rbegin holds the largest index: pins 0 and 3 give 4.
int32_t GuiPinOwner::nextFreeIndex() const { return guiPins.empty() ? 0 : guiPins.rbegin()->first + 1; }

void GuiPinOwner::attachPin(int32_t pinIndex, MpGuiPinBase* pin, IGuiPinCallbackImpl* callback) {
    // With no pin nothing would own the callback, so it is deleted here.
    if (!pin) {
        delete callback;
        return;
    }
    delete pin->callback;  // a pin registered twice keeps only its last callback
    pin->callback = callback;
    pin->pinIndex = pinIndex;
    pin->owner = this;
    insertPin(pinIndex, pin);
}

/*
 * Gives a plugin object its host-facing plumbing: reference counting with deletion at zero,
 * interface lookup for the two plugin ids and the unknown id, a host connection obtained through
 * the audio-host id, and a pin map keyed by index. Events reach pins through three per-event calls
 * (take, notify, finish), each ignoring types outside EV_PIN_VALUE..EV_PIN_AUX. EV_SEND_OUTPUTS
 * instead makes every output pin transmit its value.
 */
#include "plugin_framework/dsp/mp_plugin_base.h"

MpPluginBase::~MpPluginBase() {
    if (host) host->release();
}

int32_t MpPluginBase::queryInterface(const gmpi::MpGuid& iid, void** out) {
    if (!out) return gmpi::RC_FAILED;
    *out = nullptr;
    if (gmpi::guidEquals(iid, gmpi::MP_IID_PLUGIN2)) {
        *out = static_cast<gmpi::IMpPlugin2*>(this);
    } else if (gmpi::guidEquals(iid, gmpi::MP_IID_PLUGIN) || gmpi::guidEquals(iid, gmpi::MP_IID_UNKNOWN)) {
        *out = static_cast<gmpi::IMpPlugin*>(this);
    } else {
        return gmpi::RC_UNSUPPORTED;
    }
    addRef();
    return gmpi::RC_OK;
}

int32_t MpPluginBase::release() {
    // Because the object deletes itself at zero, it must be heap-allocated and must not be used
    // once release returns 0.
    if (--refCount == 0) {
        delete this;
        return 0;
    }
    return refCount;
}

int32_t MpPluginBase::attachHost(gmpi::IMpUnknown* newHost) {
    // The old host is released before the query, so a failed attach leaves the object without a
    // host. An exception thrown by the host's query becomes RC_FAILED.
    if (host) {
        host->release();
        host = nullptr;
    }
    if (!newHost) return gmpi::RC_FAILED;
    try {
        return newHost->queryInterface(gmpi::MP_IID_AUDIO_HOST, reinterpret_cast<void**>(&host));
    } catch (...) {
        host = nullptr;
        return gmpi::RC_FAILED;
    }
}

int32_t MpPluginBase::attachPinBuffer(int32_t pinIndex, float* buffer) {
    MpPinBase* pin = findPin(pinIndex);
    if (!pin) return gmpi::RC_FAILED;
    pin->attachBuffer(buffer);
    return gmpi::RC_OK;
}

MpPinBase* MpPluginBase::findPin(int32_t pinIndex) const {
    auto found = pins.find(pinIndex);
    return found == pins.end() ? nullptr : found->second;
}

void MpPluginBase::registerPin(int32_t pinIndex, MpPinBase* pin, PinCallback callback) {
    // The first pin registered at an index wins; a later pin at that index is never initialised.
    if (!pin || pins.count(pinIndex)) return;  // an index keeps its first pin
    pin->initialise(this, pinIndex, callback);
    pins.emplace(pinIndex, pin);
}

void MpPluginBase::transmitOutputs() {
    // std::map iterates in key order, so the outputs transmit in ascending index order.
    for (auto& entry : pins)
        if (entry.second->directionId() == gmpi::DR_OUT) entry.second->transmitValue();
}

void MpPluginBase::reloadSleepCountdown() {
    if (host) host->loadSleepCountdown(&sleepCountdown);
}

float MpPluginBase::querySampleRate(float fallback) const {
    float rate = fallback;
    if (host) host->querySampleRate(&rate);
    return rate;
}

void MpPluginBase::routeTakeEvent(const gmpi::BlockEvent* event) {
    if (event->type < gmpi::EV_PIN_VALUE || event->type > gmpi::EV_PIN_AUX) return;
    if (MpPinBase* pin = findPin(event->pinIndex)) pin->takeEvent(event);
}

void MpPluginBase::routeNotify(const gmpi::BlockEvent* event) {
    // EV_SEND_OUTPUTS is handled before the type range check, so it reaches no single pin.
    if (event->type == gmpi::EV_SEND_OUTPUTS) {
        transmitOutputs();
        return;
    }
    if (event->type < gmpi::EV_PIN_VALUE || event->type > gmpi::EV_PIN_AUX) return;
    if (MpPinBase* pin = findPin(event->pinIndex)) pin->notifyOwner(event);
}

void MpPluginBase::routeFinishEvent(const gmpi::BlockEvent* event) {
    if (event->type < gmpi::EV_PIN_VALUE || event->type > gmpi::EV_PIN_AUX) return;
    if (MpPinBase* pin = findPin(event->pinIndex)) pin->finishEvent(event);
}

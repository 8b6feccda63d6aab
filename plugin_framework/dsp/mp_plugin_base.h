#pragma once
// The base of every DSP object: the host's two DSP interfaces, the pin map,
// the reference count and the host connection. Block splitting and sleep are
// in MpBase. Real-time contract: runBlock and everything it calls allocate
// nothing (blob and text pins reallocate only when a value's size changes).
#include <map>

#include "plugin_framework/wire/audio_host.h"
#include "plugin_framework/wire/imp_plugin.h"
#include "plugin_framework/dsp/mp_pin.h"

class MpPluginBase : public gmpi::IMpPlugin, public gmpi::IMpPlugin2, public IoldSchoolInitialisation {
public:
    MpPluginBase() = default;
    MpPluginBase(const MpPluginBase&) = delete;
    MpPluginBase& operator=(const MpPluginBase&) = delete;
    virtual ~MpPluginBase();

    // gmpi::IMpUnknown, on both interfaces
    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override;
    int32_t MP_STDCALL addRef() override { return ++refCount; }
    int32_t MP_STDCALL release() override;

    // gmpi::IMpPlugin and gmpi::IMpPlugin2
    int32_t MP_STDCALL attachHost(gmpi::IMpUnknown* host) override;
    int32_t MP_STDCALL prepare() override { return gmpi::RC_OK; }
    int32_t MP_STDCALL attachPinBuffer(int32_t pinIndex, float* buffer) override;
    // No class of the pack overrides the aux call: it answers 0 on either interface.
    int32_t MP_STDCALL auxCall(int32_t, int32_t, int32_t) override { return 0; }

    virtual void extraHook(int32_t, int32_t, int32_t) {}
    void extraHookRelay(int32_t a, int32_t b, int32_t c) { extraHook(a, b, c); }

    // The module's reaction to the values of one event time.
    virtual void onPinsChanged() {}
    virtual void pinStreamingChanged(bool streaming) = 0;
    // Every output pin, in index order, sends its value.
    virtual void transmitOutputs();

    void registerPin(int32_t pinIndex, MpPinBase* pin, PinCallback callback = nullptr);
    void reloadSleepCountdown();

    // The three event passes, one event at a time.
    void routeTakeEvent(const gmpi::BlockEvent* event);
    void routeNotify(const gmpi::BlockEvent* event);
    void routeFinishEvent(const gmpi::BlockEvent* event);

    // The host, or null when the host did not answer the audio-host id:
    // every host call is skipped then.
    gmpi::IAudioHost* audioHost() const { return host; }
    int32_t currentBlockPosition() const { return blockPosition; }
    int32_t& sleepCountdownRef() { return sleepCountdown; }

    // Asks the host for the sample rate; `fallback` when there is no host.
    float querySampleRate(float fallback = 44100.0f) const;

protected:
    MpPinBase* findPin(int32_t pinIndex) const;

    int32_t refCount = 1;
    gmpi::IAudioHost* host = nullptr;
    std::map<int32_t, MpPinBase*> pins;
    int32_t blockPosition = 0;
    int32_t sleepCountdown = 0;
    int32_t streamingPins = 0;
    int32_t sleepMode = -1;  // -1 sleep when no pin streams, 0 never, 1 always count down
    bool lastSubBlock = true;
};

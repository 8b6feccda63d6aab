#pragma once
// MpBase: the base of every DSP module object. It answers the host's two DSP
// interfaces, keeps the pin map, the reference count and the host
// connection, cuts each block at its event times, routes the events to the
// pins in three passes, calls onPinsChanged once per event time that brought
// values, and runs the module's process function over the stretches in
// between. It owns the sleep state: while no pin streams it runs the process
// function for the host's countdown and then asks the host to let the object
// sleep. Pins report streaming changes to it; they never touch the countdown.
//
// Real-time contract: runBlock and everything it calls allocate nothing (blob
// and text pins reallocate only when a value's size changes).
#include <map>

#include "plugin_framework/dsp/mp_pin.h"
#include "plugin_framework/wire/audio_host.h"
#include "plugin_framework/wire/imp_plugin.h"

class MpBase : public gmpi::IMpPlugin, public gmpi::IMpPlugin2, public IoldSchoolInitialisation {
public:
    // A process function: (first sample of the piece, sample count).
    using ProcessFunction = void (MpBase::*)(int32_t bufferOffset, int32_t sampleFrames);

    MpBase() = default;
    MpBase(const MpBase&) = delete;
    MpBase& operator=(const MpBase&) = delete;
    virtual ~MpBase();

    // gmpi::IMpUnknown, on both interfaces
    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override;
    int32_t MP_STDCALL addRef() override { return ++refCount; }
    int32_t MP_STDCALL release() override;

    // gmpi::IMpPlugin and gmpi::IMpPlugin2
    int32_t MP_STDCALL attachHost(gmpi::IMpUnknown* host) override;
    int32_t MP_STDCALL prepare() override { return gmpi::RC_OK; }
    int32_t MP_STDCALL attachPinBuffer(int32_t pinIndex, float* buffer) override;
    void MP_STDCALL runBlock(int32_t sampleFrames, const gmpi::BlockEvent* events) override;
    // No class of the pack overrides the aux call: it answers 0 on either interface.
    int32_t MP_STDCALL auxCall(int32_t, int32_t, int32_t) override { return 0; }

    // The module's reaction to the values of one event time.
    virtual void onPinsChanged() {}
    // Every output pin, in index order, sends its value.
    virtual void transmitOutputs();

    void registerPin(int32_t pinIndex, MpPinBase* pin, PinCallback callback = nullptr);

    // Installs the module's process function; while the object counts down to
    // sleep it waits until streaming resumes.
    void setProcessFunction(ProcessFunction f);
    template <class Module>
    void setProcessFunction(void (Module::*f)(int32_t, int32_t)) {
        setProcessFunction(static_cast<ProcessFunction>(f));
    }
    // true: always count down and sleep; false: never sleep.
    void setSleepMode(bool sleep);

    // What the pins report. A pin started or stopped streaming.
    virtual void pinStreamingChanged(bool streaming);
    // An audio input received a stream event while stopped: at least one more
    // sample is processed before the object may sleep.
    void inputStopped();
    // An output stopped streaming: the countdown restarts at the host's value.
    void reloadSleepCountdown();

    // The host, or null when the host did not answer the audio-host id:
    // every host call is skipped then.
    gmpi::IAudioHost* audioHost() const { return host; }
    int32_t currentBlockPosition() const { return blockPosition; }

    // Asks the host for the sample rate; `fallback` when there is no host.
    float querySampleRate(float fallback = 44100.0f) const;

protected:
    std::map<int32_t, MpPinBase*> pins;  // by index, as registered

private:
    MpPinBase* findPin(int32_t pinIndex) const;
    // The three event passes, one event at a time.
    void routeTakeEvent(const gmpi::BlockEvent* event);
    void routeNotify(const gmpi::BlockEvent* event);
    void routeFinishEvent(const gmpi::BlockEvent* event);

    void processUntilSleep(int32_t bufferOffset, int32_t sampleFrames);
    void processNothing(int32_t, int32_t) {}
    void runBlockUnguarded(int32_t sampleFrames, const gmpi::BlockEvent* events);
    void callCurrent(int32_t offset, int32_t count) { (this->*currentProcess)(offset, count); }

    int32_t refCount = 1;
    gmpi::IAudioHost* host = nullptr;
    int32_t blockPosition = 0;

    // Sleep state.
    ProcessFunction currentProcess = &MpBase::processUntilSleep;
    ProcessFunction savedProcess = &MpBase::processNothing;
    int32_t sleepCountdown = 0;
    int32_t streamingPins = 0;
    int32_t sleepMode = -1;  // -1 sleep when no pin streams, 0 never, 1 always count down
    bool lastSubBlock = true;
};

// The create function of a DSP module class: one new object carrying one
// reference, as the host's IMpUnknown.
template <class Module>
gmpi::IMpUnknown* instantiateDsp() {
    return static_cast<gmpi::IMpPlugin*>(new Module());
}

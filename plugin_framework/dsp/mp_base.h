#pragma once
// MpBase cuts each block at its event times, routes the events to the pins in
// three passes, calls onPinsChanged once per event time that brought values,
// and runs the module's process function over the stretches in between. While
// no pin streams it runs the process function for the host's countdown and
// then asks the host to let the object sleep.
#include "plugin_framework/dsp/mp_plugin_base.h"

class MpBase : public MpPluginBase {
public:
    // A process function: (first sample of the piece, sample count).
    using ProcessFunction = void (MpBase::*)(int32_t bufferOffset, int32_t sampleFrames);

    MpBase() = default;

    void MP_STDCALL runBlock(int32_t sampleFrames, const gmpi::BlockEvent* events) override;
    void pinStreamingChanged(bool streaming) override;

    // Installs the module's process function; while the object counts down to
    // sleep it waits until streaming resumes.
    void setProcessFunction(ProcessFunction f);
    template <class Module>
    void setProcessFunction(void (Module::*f)(int32_t, int32_t)) {
        setProcessFunction(static_cast<ProcessFunction>(f));
    }
    // true: always count down and sleep; false: never sleep.
    void setSleepMode(bool sleep);

    void processUntilSleep(int32_t bufferOffset, int32_t sampleFrames);

private:
    void processNothing(int32_t, int32_t) {}
    void runBlockUnguarded(int32_t sampleFrames, const gmpi::BlockEvent* events);
    void callCurrent(int32_t offset, int32_t count) { (this->*currentProcess)(offset, count); }

    ProcessFunction currentProcess = &MpBase::processUntilSleep;
    ProcessFunction savedProcess = &MpBase::processNothing;
};

// The create function of a DSP module class: one new object carrying one
// reference, as the host's IMpUnknown.
template <class Module>
gmpi::IMpUnknown* instantiateDsp() {
    return static_cast<gmpi::IMpPlugin*>(new Module());
}

#pragma once
// The host interface a DSP object talks to, as the pack calls it.
#include "plugin_framework/wire/imp_unknown.h"

namespace gmpi {

// {4F1B532F-3C46-4927-A498-614867425BE7}
constexpr MpGuid MP_IID_AUDIO_HOST = {0x4F1B532F, 0x3C46, 0x4927, {0xA4, 0x98, 0x61, 0x48, 0x67, 0x42, 0x5B, 0xE7}};

struct IAudioHost : IMpUnknown {
    // slot 3: the value of an output pin at that sample of the current block;
    // the host copies the bytes during the call.
    virtual int32_t MP_STDCALL deliverOutput(int32_t blockPosition, int32_t pinIndex, int32_t size,
                                             const void* bytes) = 0;
    // slot 4: an audio output's streaming state (0 or 1) from that sample on.
    virtual int32_t MP_STDCALL deliverStreaming(int32_t blockPosition, int32_t pinIndex, int32_t streaming) = 0;
    // slot 5: nothing more to produce; processing of the block ends here.
    virtual int32_t MP_STDCALL requestSleep() = 0;
    // slot 6: never called by the pack.
    virtual int32_t MP_STDCALL reservedSlot6() = 0;
    // slot 7: the host writes how many samples to keep processing after the
    // last pin stopped streaming.
    virtual int32_t MP_STDCALL loadSleepCountdown(int32_t* counter) = 0;
    // slot 8: the sample rate in Hz.
    virtual int32_t MP_STDCALL querySampleRate(float* out) = 0;
};

}  // namespace gmpi

#pragma once
// The stand-in's IAudioHost: records every call a DSP object makes, with its
// block position and the block it happened in.
#include <cstdint>
#include <vector>

#include "host/core/call_log.h"
#include "plugin_framework/wire/audio_host.h"

namespace standin {

struct HostRecord {
    enum Kind { Output, Streaming, SleepRequest, CountdownLoad };
    Kind kind = Output;
    int64_t block = 0;          // index of the block (counted by the instance)
    int32_t blockPosition = 0;  // deliverOutput / deliverStreaming
    int32_t pinIndex = 0;
    int32_t streaming = 0;
    std::vector<uint8_t> bytes;  // the host's own copy of an output value

    float asFloat() const;
    int32_t asInt() const;
};

class AudioHostStub final : public gmpi::IAudioHost {
public:
    float sampleRate = 44100.0f;
    int32_t sleepCountdownValue = 0;  // written by loadSleepCountdown
    bool answersAudioHost = true;     // false: the object gets no IAudioHost
    int64_t currentBlock = 0;
    CallLog<HostRecord> records;

    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override;
    int32_t MP_STDCALL addRef() override { return ++refCount_; }
    int32_t MP_STDCALL release() override { return --refCount_; }  // owned by the stand-in, never deleted here
    int32_t MP_STDCALL deliverOutput(int32_t blockPosition, int32_t pinIndex, int32_t size, const void* bytes) override;
    int32_t MP_STDCALL deliverStreaming(int32_t blockPosition, int32_t pinIndex, int32_t streaming) override;
    int32_t MP_STDCALL requestSleep() override;
    int32_t MP_STDCALL reservedSlot6() override { return 0; }
    int32_t MP_STDCALL loadSleepCountdown(int32_t* counter) override;
    int32_t MP_STDCALL querySampleRate(float* out) override;

    int32_t refCount() const { return refCount_; }

private:
    int32_t refCount_ = 1;
};

}  // namespace standin

#include "host/factory/audio_host_stub.h"

#include <cstring>

#include "host/core/allocation_probe.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

float HostRecord::asFloat() const {
    float v = 0.0f;
    // A value shorter than four bytes fills only the first bytes and leaves the rest zero; an
    // empty record reads as 0.
    std::memcpy(&v, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
    return v;
}

int32_t HostRecord::asInt() const {
    int32_t v = 0;
    std::memcpy(&v, bytes.data(), bytes.size() < 4 ? bytes.size() : 4);
    return v;
}

int32_t AudioHostStub::queryInterface(const gmpi::MpGuid& iid, void** out) {
    *out = nullptr;
    // IUnknown is always answered, IAudioHost only while answersAudioHost is set, so an object can
    // be tested against a host that lacks it.
    if ((answersAudioHost && gmpi::guidEquals(iid, gmpi::MP_IID_AUDIO_HOST)) || gmpi::guidEquals(iid, gmpi::MP_IID_UNKNOWN)) {
        *out = this;
        // Each interface handed out adds a reference; the count is only kept, and nothing is freed
        // when it drops.
        addRef();
        return gmpi::RC_OK;
    }
    return gmpi::RC_UNSUPPORTED;
}

int32_t AudioHostStub::deliverOutput(int32_t blockPosition, int32_t pinIndex, int32_t size, const void* bytes) {
    allocation_probe::HostSide hostSide;  // the record's copy of the bytes
    HostRecord r;
    r.kind = HostRecord::Output;
    r.block = currentBlock;
    r.blockPosition = blockPosition;
    r.pinIndex = pinIndex;
    // A zero or negative size, or null bytes, leaves the record with no bytes, yet the call is
    // still recorded.
    if (size > 0 && bytes) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        r.bytes.assign(p, p + size);
    }
    records.add(std::move(r));
    return gmpi::RC_OK;
}

int32_t AudioHostStub::deliverStreaming(int32_t blockPosition, int32_t pinIndex, int32_t streaming) {
    HostRecord r;
    r.kind = HostRecord::Streaming;
    r.block = currentBlock;
    r.blockPosition = blockPosition;
    r.pinIndex = pinIndex;
    r.streaming = streaming;
    records.add(std::move(r));
    return gmpi::RC_OK;
}

int32_t AudioHostStub::requestSleep() {
    HostRecord r;
    r.kind = HostRecord::SleepRequest;
    r.block = currentBlock;
    records.add(std::move(r));
    return gmpi::RC_OK;
}

int32_t AudioHostStub::loadSleepCountdown(int32_t* counter) {
    HostRecord r;
    r.kind = HostRecord::CountdownLoad;
    r.block = currentBlock;
    records.add(std::move(r));
    // The load is recorded even when `counter` is null; it receives sleepCountdownValue, which is
    // 0 unless set.
    if (counter) *counter = sleepCountdownValue;
    return gmpi::RC_OK;
}

int32_t AudioHostStub::querySampleRate(float* out) {
    if (out) *out = sampleRate;
    return gmpi::RC_OK;
}

}  // namespace standin

#pragma once
// The DSP-side pins. Audio pins give the host's sample buffers and report
// streaming; control pins keep a private copy of a value and send values back
// to the host. Pins are members of the module object, registered by index in
// its constructor. Nothing here allocates except a blob or string pin taking
// a value of a new size.
#include <cstdint>
#include <cstring>

#include "plugin_framework/wire/block_event.h"
#include "plugin_framework/dsp/mp_blob.h"
#include "plugin_framework/wire/result_codes.h"
#include "plugin_framework/wire/wide_text.h"

class MpBase;

// An optional member operation of the owning module class, called with the
// event after every pin of the event time took its value.
using PinCallback = void (MpBase::*)(const gmpi::BlockEvent*);

class MpPinBase {
public:
    MpPinBase() = default;
    MpPinBase(const MpPinBase&) = delete;
    MpPinBase& operator=(const MpPinBase&) = delete;
    virtual ~MpPinBase() = default;

    virtual void attachBuffer(void* buffer) = 0;
    virtual void takeEvent(const gmpi::BlockEvent*) {}
    virtual void notifyOwner(const gmpi::BlockEvent* event);
    virtual void finishEvent(const gmpi::BlockEvent*) {}
    virtual int32_t datatypeId() const = 0;
    virtual int32_t directionId() const = 0;
    virtual PinCallback* defaultCallback(PinCallback* out) const {
        *out = nullptr;
        return out;
    }
    virtual void transmitValue() = 0;

    // Stores owner, index and callback; an input without a callback gets its
    // default one.
    void initialise(MpBase* owner, int32_t index, PinCallback callback);

    // Sends bytes to the host's deliverOutput; -1 means the owner's current
    // block position.
    int32_t sendToHost(int32_t size, const void* bytes, int32_t blockPosition = -1);

    int32_t pinIndex() const { return pinIndex_; }
    MpBase* owner() const { return owner_; }

protected:
    int32_t pinIndex_ = -1;
    MpBase* owner_ = nullptr;
    PinCallback callback_ = nullptr;
};

// How each control-pin value type is taken from and sent as raw bytes.
namespace pin_value {
// Blobs take any count.
inline void assign(MpBlob& value, int32_t size, const void* bytes) { value.storeBytes(size, bytes); }
inline int32_t rawSize(const MpBlob& value) { return value.byteCount(); }
inline const void* rawBytes(const MpBlob& value) { return value.bytes(); }

// A 4-byte value is true when its 32-bit word is not 0; any other non-empty
// count uses the first byte; an empty event leaves the value.
inline void assign(bool& value, int32_t size, const void* bytes) {
    if (size == 4) {
        int32_t word;
        std::memcpy(&word, bytes, 4);
        value = word != 0;
    } else if (size > 0) {
        value = *static_cast<const uint8_t*>(bytes) != 0;
    }
}
inline int32_t rawSize(const bool&) { return 1; }
inline const void* rawBytes(const bool& value) { return &value; }

// Numbers copy at most their own width.
template <class Number>
inline void assignNumber(Number& value, int32_t size, const void* bytes) {
    if (size <= 0) return;
    std::memcpy(&value, bytes, size < int32_t(sizeof(Number)) ? size_t(size) : sizeof(Number));
}
inline void assign(int32_t& value, int32_t size, const void* bytes) { assignNumber(value, size, bytes); }
inline int32_t rawSize(const int32_t&) { return 4; }
inline const void* rawBytes(const int32_t& value) { return &value; }
inline void assign(float& value, int32_t size, const void* bytes) { assignNumber(value, size, bytes); }
inline int32_t rawSize(const float&) { return 4; }
inline const void* rawBytes(const float& value) { return &value; }

// Text is UTF-16 code units without a terminator; an odd byte is dropped.
inline void assign(WString16& value, int32_t size, const void* bytes) {
    const int32_t units = size > 0 ? size / 2 : 0;
    value.resize(static_cast<size_t>(units));
    if (units > 0) std::memcpy(&value[0], bytes, static_cast<size_t>(units) * 2);
}
inline int32_t rawSize(const WString16& value) { return static_cast<int32_t>(value.size() * 2); }
inline const void* rawBytes(const WString16& value) { return value.data(); }
}  // namespace pin_value

template <class T, int32_t Datatype>
class MpControlPinBase : public MpPinBase {
public:
    T value{};
    bool updated = false;  // true from a value event until the end of its event time

    void attachBuffer(void*) override {}
    void takeEvent(const gmpi::BlockEvent* event) override {
        if (event->type != gmpi::EV_PIN_VALUE) return;
        assignBytes(event->readableSize(), event->valueBytes());
        updated = true;
    }
    void finishEvent(const gmpi::BlockEvent* event) override {
        if (event->type == gmpi::EV_PIN_VALUE) updated = false;
    }
    int32_t datatypeId() const override { return Datatype; }
    void transmitValue() override { sendToHost(rawSize(), rawBytes(), -1); }
    void transmitValueAt(int32_t blockPosition) { sendToHost(rawSize(), rawBytes(), blockPosition); }

    virtual void assignRaw(int32_t size, const void* bytes) { pin_value::assign(value, size, bytes); }
    virtual void assignBytes(int32_t size, const void* bytes) { assignRaw(size, bytes); }
    virtual int32_t rawSize() const { return pin_value::rawSize(value); }
    virtual const void* rawBytes() const { return pin_value::rawBytes(value); }
};

template <class T, int32_t Direction, int32_t Datatype>
class MpControlPin final : public MpControlPinBase<T, Datatype> {
public:
    int32_t directionId() const override { return Direction; }
};

using BlobInPin = MpControlPin<MpBlob, gmpi::DR_INPUT, gmpi::DT_RAWDATA>;
using BlobOutPin = MpControlPin<MpBlob, gmpi::DR_OUT, gmpi::DT_RAWDATA>;
using BoolInPin = MpControlPin<bool, gmpi::DR_INPUT, gmpi::DT_BYTE>;
using BoolOutPin = MpControlPin<bool, gmpi::DR_OUT, gmpi::DT_BYTE>;
using ListInPin = MpControlPin<int32_t, gmpi::DR_INPUT, gmpi::DT_CHOICE>;
using IntInPin = MpControlPin<int32_t, gmpi::DR_INPUT, gmpi::DT_WORD32>;
using IntOutPin = MpControlPin<int32_t, gmpi::DR_OUT, gmpi::DT_WORD32>;
using FloatInPin = MpControlPin<float, gmpi::DR_INPUT, gmpi::DT_REAL32>;
using FloatOutPin = MpControlPin<float, gmpi::DR_OUT, gmpi::DT_REAL32>;
using StringInPin = MpControlPin<WString16, gmpi::DR_INPUT, gmpi::DT_STRING>;

class MpAudioPinBase : public MpPinBase {
public:
    float* buffer = nullptr;  // the host's buffer for the current block
    bool streaming = false;

    void attachBuffer(void* b) override { buffer = static_cast<float*>(b); }
    int32_t datatypeId() const override { return gmpi::DT_FSAMPLE; }
};

class AudioInPin final : public MpAudioPinBase {
public:
    bool updated = true;

    // Handles EV_STREAM_ON / EV_STREAM_OFF; a stopped input raises the owner's
    // sleep countdown to at least 1.
    void takeEvent(const gmpi::BlockEvent* event) override;
    void finishEvent(const gmpi::BlockEvent* event) override;
    int32_t directionId() const override { return gmpi::DR_INPUT; }
    void transmitValue() override {}

    // The sample at a block position (negative: the owner's current one), so
    // that onPinsChanged can read the input at the event time.
    float sampleAt(int32_t blockPosition) const;
};

class AudioOutPin final : public MpAudioPinBase {
public:
    int32_t directionId() const override { return gmpi::DR_OUT; }
    void transmitValue() override { announceStreaming(true, -1); }

    // Reports whether the output carries sound from blockPosition on (-1: the
    // owner's current position). Not streaming reloads the sleep countdown.
    void announceStreaming(bool isStreaming, int32_t blockPosition = -1);
};

#pragma once
// GUI-side pins. Each holds its own copy of the value; the host delivers
// values into it (assignIfChanged, with the exact change rules below) and
// transmit() sends the current value back, always with voice 0. Writing
// `value` does not send it.
//
// Change rules: a float or int pin compares the 32-bit patterns (0.0 and
// -0.0 differ, a NaN with the same bits is unchanged); a bool pin given 4
// bytes always counts as changed; a blob or text pin compares byte count and
// bytes.
#include <cstdint>
#include <string>
#include <type_traits>

#include "plugin_framework/dsp/mp_blob.h"
#include "plugin_framework/gui/gui_pin_callback.h"
#include "plugin_framework/gui/gui_pin_owner.h"
#include "plugin_framework/wire/result_codes.h"
#include "plugin_framework/wire/wide_text.h"

class MpGuiPinBase {
public:
    MpGuiPinBase() = default;
    MpGuiPinBase(const MpGuiPinBase&) = delete;
    MpGuiPinBase& operator=(const MpGuiPinBase&) = delete;
    virtual ~MpGuiPinBase() { delete callback; }

    // Stores a delivered value; true when it changed. The voice is not used.
    virtual bool assignIfChanged(int32_t voice, int32_t size, const void* bytes) = 0;
    virtual int32_t datatypeId() const = 0;
    // The value as the host sees it.
    virtual int32_t rawSize() const = 0;
    virtual const void* rawBytes() const = 0;

    // Sends the current value to the host with voice 0; the host's result,
    // or RC_FAILED when the pin is not registered.
    int32_t transmit() {
        return owner ? owner->transmitPinValue(pinIndex, rawSize(), rawBytes(), 0) : gmpi::RC_FAILED;
    }

    int32_t pinIndex = -1;                   // -1 until registered
    GuiPinOwner* owner = nullptr;            // not owned
    IGuiPinCallbackImpl* callback = nullptr; // owned
};

// The change rules, one per value type.
namespace gui_pin_rules {
bool assignBool(bool& value, int32_t size, const void* bytes);
bool assignWord(void* value, int32_t size, const void* bytes);  // 4-byte float or int
bool assignBlob(MpBlob& value, int32_t size, const void* bytes);
bool assignText(WString16& value, int32_t size, const void* bytes);
}  // namespace gui_pin_rules

// The pin on bool, float, int32_t, MpBlob or WString16.
template <class T>
class MpGuiPin : public MpGuiPinBase {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, float> || std::is_same_v<T, int32_t> ||
                      std::is_same_v<T, MpBlob> || std::is_same_v<T, WString16>,
                  "GUI pins carry bool, float, int32_t, MpBlob or UTF-16 text");

public:
    T value{};

    bool assignIfChanged(int32_t, int32_t size, const void* bytes) override {
        if (size < 0 || (size > 0 && !bytes)) size = 0;  // nothing readable was delivered
        if constexpr (std::is_same_v<T, bool>) return gui_pin_rules::assignBool(value, size, bytes);
        else if constexpr (std::is_same_v<T, MpBlob>) return gui_pin_rules::assignBlob(value, size, bytes);
        else if constexpr (std::is_same_v<T, WString16>) return gui_pin_rules::assignText(value, size, bytes);
        else return gui_pin_rules::assignWord(&value, size, bytes);
    }
    int32_t datatypeId() const override {
        if constexpr (std::is_same_v<T, bool>) return gmpi::DT_BYTE;
        else if constexpr (std::is_same_v<T, float>) return gmpi::DT_REAL32;
        else if constexpr (std::is_same_v<T, int32_t>) return gmpi::DT_WORD32;
        else if constexpr (std::is_same_v<T, MpBlob>) return gmpi::DT_RAWDATA;
        else return gmpi::DT_STRING;
    }
    int32_t rawSize() const override {
        if constexpr (std::is_same_v<T, MpBlob>) return value.byteCount();
        else if constexpr (std::is_same_v<T, WString16>) return static_cast<int32_t>(2 * value.size());
        else return static_cast<int32_t>(sizeof(T));
    }
    const void* rawBytes() const override {
        if constexpr (std::is_same_v<T, MpBlob>) return value.bytes();
        else if constexpr (std::is_same_v<T, WString16>) return value.data();  // no terminator counted
        else return &value;
    }
    // Nothing calls it.
    virtual int32_t reservedQuery() { return 0; }
};

using BoolGuiPin = MpGuiPin<bool>;
using FloatGuiPin = MpGuiPin<float>;
using IntGuiPin = MpGuiPin<int32_t>;
using BlobGuiPin = MpGuiPin<MpBlob>;

// The text pin, with UTF-8 access. Conversions never throw: malformed
// sequences become U+FFFD.
class StringGuiPin : public MpGuiPin<WString16> {
public:
    // When the text differs from `value`: value = text and transmit.
    const WString16& assignAndTransmit(const WString16& text);
    const std::string& assignUtf8AndTransmit(const std::string& text);
    std::string valueAsUtf8() const;
};

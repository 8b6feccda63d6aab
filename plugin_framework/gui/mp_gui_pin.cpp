/*
 * Holds the change rules behind MpGuiPin::assignIfChanged and StringGuiPin's UTF-8 helpers. Each
 * rule stores the delivered bytes and returns false only when they leave the value as it was; the
 * StringGuiPin helpers transmit only when the text changes.
 */
#include "plugin_framework/gui/mp_gui_pin.h"

#include <algorithm>
#include <cstring>

#include "plugin_framework/gui/utf_text.h"

namespace gui_pin_rules {

bool assignBool(bool& value, int32_t size, const void* bytes) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    if (size == 0) return false;  // nothing delivered: the value stays
    if (size == 4) {
        int32_t word;
        std::memcpy(&word, b, 4);
        value = word != 0;
        return true;  // a 4-byte delivery always counts as a change
    }
    // Only a 1-byte delivery is compared; sizes 2, 3 or over 4 read the first byte and count as
    // changed.
    if (size == 1 && b[0] == static_cast<uint8_t>(value)) return false;
    value = b[0] != 0;
    return true;
}

bool assignWord(void* value, int32_t size, const void* bytes) {
    if (size == 4 && std::memcmp(value, bytes, 4) == 0) return false;
    // Sizes 1 to 3 overwrite only the leading bytes; a size of 8 copies 4 bytes and counts as
    // changed.
    if (size > 0) std::memcpy(value, bytes, static_cast<size_t>(std::min(size, int32_t(4))));
    return true;
}

bool assignBlob(MpBlob& value, int32_t size, const void* bytes) {
    if (value.equalsBytes(bytes, size)) return false;
    value.storeBytes(size, bytes);
    return true;
}

bool assignText(WString16& value, int32_t size, const void* bytes) {
    // The size test makes odd sizes never equal, and the size 0 guard keeps memcmp away from a
    // possibly null pointer; size 5 keeps 2 units, dropping the last byte.
    if (static_cast<size_t>(size) == 2 * value.size() &&
        (size == 0 || std::memcmp(value.data(), bytes, static_cast<size_t>(size)) == 0))
        return false;
    const size_t units = static_cast<size_t>(size) / 2;
    value.resize(units);
    if (units) std::memcpy(&value[0], bytes, units * 2);
    return true;
}

}  // namespace gui_pin_rules

const WString16& StringGuiPin::assignAndTransmit(const WString16& text) {
    if (text != value) {
        value = text;
        transmit();
    }
    // Returns the argument; when it differed, value now holds the same text.
    return text;
}

const std::string& StringGuiPin::assignUtf8AndTransmit(const std::string& text) {
    // The comparison is on the converted UTF-16 text, so two UTF-8 strings that convert alike
    // transmit once.
    assignAndTransmit(utf8ToUtf16(text));
    return text;
}

std::string StringGuiPin::valueAsUtf8() const { return utf16ToUtf8(value); }

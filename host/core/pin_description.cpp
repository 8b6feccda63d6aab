/*
 * Reads a pin's default text as a number.
 */
#include "host/core/pin_description.h"

#include "host/core/value_text.h"

namespace standin {

double defaultNumber(const PinDescription& pin) {
    if (!pin.hasDefault) return 0.0;
    // An unreadable default also gives 0.
    return readValueText(pin.datatype, pin.defaultValue, ValueTextReading::Lenient, pin.listText).value_or(0.0);
}

}  // namespace standin

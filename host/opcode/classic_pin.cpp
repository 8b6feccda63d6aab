/*
 * Checks that the opcode interface numbers datatypes and directions as the host core does, so
 * values pass between them unconverted. Also gives each pin's starting value.
 */
#include "host/opcode/classic_pin.h"

#include "classic_sdk/se_records.h"
#include "host/core/pin_types.h"

namespace standin {

static_assert(DT_CHOICE == datatype::List && DT_STRING == datatype::Text &&
                  DT_BYTE == datatype::Bool && DT_FSAMPLE == datatype::Audio &&
                  DT_REAL32 == datatype::Float && DT_WORD32 == datatype::Int &&
                  DT_RAWDATA == datatype::Blob,
              "the opcode interface numbers datatypes as the host core does");
static_assert(DR_INPUT == direction::In && DR_OUT == direction::Out &&
                  DR_SETTING == direction::Setting,
              "pin directions");

double defaultValue(const PinDescription& pin) {
    const double v = defaultNumber(pin);
    // An audio pin's default text is divided by 10, so "5" starts the buffer at 0.5 volts.
    return pin.datatype == DT_FSAMPLE ? v / 10.0 : v;
}

}  // namespace standin

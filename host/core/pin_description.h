#pragma once
// What the stand-in host knows of one pin, for both plug-in families: its
// index, direction, datatype, name and texts. The factory family's
// descriptions come from host/factory/modules/; a classic module describes
// its pins itself (the opcode adapter adds where each pin's value lives).
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/value_text.h"

namespace standin {

struct PinDescription {
    int32_t index = 0;         // the host pin index (-1: a classic pin kept on the GUI side)
    int32_t direction = 0;     // direction::In / Out / Setting
    int32_t datatype = 0;      // datatype::*
    std::string name;
    std::string defaultValue;  // text: a number, "true"/"false", a list entry, or UTF-8 text; empty for blobs
    bool hasDefault = true;    // false: a classic module gave no default text at all
    std::string listText{};    // list pins: "a,b=5,c"; a classic audio pin: its range text
    bool hasListText = false;
};

// A pin's default text as a number, for both families: the lenient reading
// of value texts (host/core/value_text.h); 0 when the pin has no default. Unit conversions of a family (a classic audio default is in
// volts) are the adapter's.
double defaultNumber(const PinDescription& pin);

}  // namespace standin

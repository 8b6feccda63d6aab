#pragma once
// What the stand-in host knows of one pin, for both plug-in families: its
// index, direction, datatype, name and texts. The factory family's
// descriptions come from host/factory/modules/; a classic module describes
// its pins itself (the opcode adapter adds where each pin's value lives).
#include <cstdint>
#include <string>
#include <vector>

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

// One entry of a list text: what it shows and the value it stores (the
// number after "=", else its position from 0).
struct ListEntry {
    std::string text;
    int value = 0;
};
std::vector<ListEntry> parseListText(const std::string& list);

// The one reading of a pin's default text as a number, for both families:
// a bool's "true"/"True" is 1; a list pin's text that is no number but names
// an entry of its list text stores that entry's value; otherwise the number
// the text starts with (blanks around it ignored), 0 when there is none or no
// default at all. Unit conversions of a family (a classic audio default is in
// volts) are the adapter's.
double defaultNumber(const PinDescription& pin);

}  // namespace standin

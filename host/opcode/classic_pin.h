// A classic module's pin as the host knows it, and the value it starts with.
#pragma once

#include "host/core/pin_description.h"

namespace standin {

// A pin as the module described it through request 6: the host core's pin
// description (index: the host pin, -1 on the GUI side; listText: the list
// text of a DT_CHOICE pin or the range text of a DT_FSAMPLE pin) and where the
// module keeps its value.
struct ClassicPin : PinDescription {
    int descriptionIndex = 0;  // index passed to request 6
    void* storage = nullptr;
    int flags = 0;
};

// The value a pin starts with: the host core's reading of its default text,
// an audio pin's in volts (text/10).
double defaultValue(const PinDescription& pin);

}  // namespace standin

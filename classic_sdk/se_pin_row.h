#pragma once
// One row of a module's pin table: the texts and kinds a pin is described to
// the host with (request 6). Modules keep a static table of rows and fill the
// host's record from the row of the asked index and the pin's storage.
#include <cstdint>

#include "classic_sdk/se_records.h"

struct SEPinRow {
    const char* label;
    std::int32_t direction;
    std::int32_t value_type;
    const char* default_text;  // or null
    const char* extra_text;    // list or range text, or null

    // Writes the row into the host's record; flags are left as the host set them.
    void describe(SEPinProperties* props, void* storage) const {
        props->storage = storage;
        props->direction = direction;
        props->value_type = value_type;
        props->label = label;
        props->default_text = default_text;
        props->extra_text = extra_text;
    }
};

#pragma once
// A path made by the host's drawing factory. Slot 3 is the host's and never
// called.
#include "plugin_framework/wire/path_writer.h"

namespace gmpi_gui {

struct IPathShape : gmpi::IMpUnknown {
    virtual int32_t MP_STDCALL shapeReserved3() = 0;                 // slot 3
    virtual int32_t MP_STDCALL openWriter(IPathWriter** out) = 0;    // slot 4
};

}  // namespace gmpi_gui

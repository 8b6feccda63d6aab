#pragma once
// A drawing target of its own size: drawn between openDrawing and
// closeDrawing, then taken as a bitmap for the view's target.
#include "plugin_framework/wire/draw_target.h"

namespace gmpi_gui {

struct IOffscreenTarget : IDrawTarget {
    virtual int32_t MP_STDCALL takeBitmap(IDrawBitmap** out) = 0;  // slot 29
};

}  // namespace gmpi_gui

#pragma once
// The drawing objects the host makes and the pack only passes back to it:
// paints, gradient stop collections and bitmaps. Only their slots 0 to 2
// are called.
#include "plugin_framework/wire/imp_unknown.h"

namespace gmpi_gui {

struct IPaint : gmpi::IMpUnknown {};
struct IGradientStops : gmpi::IMpUnknown {};
struct IDrawBitmap : gmpi::IMpUnknown {};

}  // namespace gmpi_gui

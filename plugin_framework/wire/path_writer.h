#pragma once
// Builds the figures of a path shape. Slots 4 and 5 are the host's and never
// called.
#include "plugin_framework/wire/draw_records.h"
#include "plugin_framework/wire/imp_unknown.h"

namespace gmpi_gui {

constexpr int32_t FIGURE_FILLED = 0;
constexpr int32_t FIGURE_HOLLOW = 1;
constexpr int32_t FIGURE_OPEN = 0;
constexpr int32_t FIGURE_CLOSED = 1;

struct IPathWriter : gmpi::IMpUnknown {
    // slot 3: kind 0 for a figure that will be filled, 1 for an outline only.
    virtual int32_t MP_STDCALL startFigure(DrawPoint start, int32_t kind) = 0;
    virtual int32_t MP_STDCALL writerReserved4() = 0;  // slot 4
    virtual int32_t MP_STDCALL writerReserved5() = 0;  // slot 5
    // slot 6: 1 closes the figure back to its start, 0 leaves it open.
    virtual int32_t MP_STDCALL finishFigure(int32_t closed) = 0;
    virtual int32_t MP_STDCALL commit() = 0;                     // slot 7
    virtual int32_t MP_STDCALL addSegmentTo(DrawPoint to) = 0;   // slot 8
};

}  // namespace gmpi_gui

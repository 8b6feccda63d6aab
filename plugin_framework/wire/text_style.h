#pragma once
// A text style made by the host's drawing factory.
#include "plugin_framework/wire/draw_records.h"
#include "plugin_framework/wire/imp_unknown.h"

namespace gmpi_gui {

constexpr int32_t TEXT_ALIGN_LEFT = 0;
constexpr int32_t TEXT_ALIGN_RIGHT = 1;
constexpr int32_t TEXT_ALIGN_CENTRE = 2;

struct ITextStyle : gmpi::IMpUnknown {
    // slot 3: 0 left, 1 right, 2 centred within writeText's layout rectangle.
    virtual int32_t MP_STDCALL alignHorizontally(int32_t alignment) = 0;
    virtual int32_t MP_STDCALL applyOptionA(int32_t option) = 0;  // slot 4
    virtual int32_t MP_STDCALL applyOptionB(int32_t option) = 0;  // slot 5
    // slot 6: the extent the text takes in this style.
    virtual int32_t MP_STDCALL sizeOfText(const char* text, int32_t length, DrawSize* out) = 0;
};

}  // namespace gmpi_gui

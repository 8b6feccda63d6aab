#pragma once
// The host's drawing factory: path shapes and text styles.
#include "plugin_framework/wire/path_shape.h"
#include "plugin_framework/wire/text_style.h"

namespace gmpi_gui {

constexpr int32_t FONT_WEIGHT_LIGHT = 300;
constexpr int32_t FONT_WEIGHT_NORMAL = 400;
constexpr int32_t FONT_WEIGHT_BOLD = 700;
constexpr int32_t FONT_STRETCH_NORMAL = 5;

struct IDrawFactory : gmpi::IMpUnknown {
    virtual int32_t MP_STDCALL makePathShape(IPathShape** out) = 0;  // slot 3
    // slot 4: the pointers `collection` and `locale` are passed as null.
    virtual int32_t MP_STDCALL makeTextStyle(const char* family, void* collection, int32_t weight, int32_t style,
                                             int32_t stretch, float size, void* locale, ITextStyle** out) = 0;
};

}  // namespace gmpi_gui

#pragma once
// The drawing context a view draws on (asked of draw's context by its id).
// The unlisted slots are the host's and never called by the pack.
#include "plugin_framework/wire/draw_factory.h"
#include "plugin_framework/wire/draw_objects.h"
#include "plugin_framework/wire/draw_records.h"

namespace gmpi_gui {

// {A1D9751D-0C43-4F57-8958-E0BCE359B2FD}
constexpr gmpi::MpGuid MP_IID_DRAW_TARGET = {0xA1D9751D, 0x0C43, 0x4F57, {0x89, 0x58, 0xE0, 0xBC, 0xE3, 0x59, 0xB2, 0xFD}};

struct IOffscreenTarget;

struct IDrawTarget : gmpi::IMpUnknown {
    virtual int32_t MP_STDCALL fetchFactory(IDrawFactory** out) = 0;  // slot 3
    virtual int32_t MP_STDCALL targetReserved4() = 0;                 // slot 4
    virtual int32_t MP_STDCALL makeSolidPaint(const DrawColor* color, IPaint** out) = 0;  // slot 5
    // slot 6
    virtual int32_t MP_STDCALL makeGradientStops(const DrawGradientStop* stops, int32_t count,
                                                 IGradientStops** out) = 0;
    // slot 7
    virtual int32_t MP_STDCALL makeLinearPaint(const LinearPaintProps* line, const PaintProps* props,
                                               IGradientStops* stops, IPaint** out) = 0;
    virtual int32_t MP_STDCALL targetReserved8() = 0;  // slot 8
    // slot 9: the last argument is the host's (the pack passes 0).
    virtual int32_t MP_STDCALL strokeLine(DrawPoint from, DrawPoint to, IPaint* paint, float width,
                                          int32_t strokeStyle) = 0;
    virtual int32_t MP_STDCALL targetReserved10() = 0;                                // slot 10
    virtual int32_t MP_STDCALL paintRect(const DrawRect* rect, IPaint* paint) = 0;    // slot 11
    virtual int32_t MP_STDCALL targetReserved12() = 0;                                // slot 12
    virtual int32_t MP_STDCALL targetReserved13() = 0;                                // slot 13
    virtual int32_t MP_STDCALL targetReserved14() = 0;                                // slot 14
    virtual int32_t MP_STDCALL targetReserved15() = 0;                                // slot 15
    // slot 16: the path's outline; the last argument is the host's (0).
    virtual int32_t MP_STDCALL strokeShape(IPathShape* shape, IPaint* paint, float width, int32_t strokeStyle) = 0;
    // slot 17: the path's inside; the last argument is the host's (0).
    virtual int32_t MP_STDCALL paintShape(IPathShape* shape, IPaint* paint, int32_t options) = 0;
    // slot 18: the source part of the bitmap drawn into destination.
    virtual int32_t MP_STDCALL placeBitmap(IDrawBitmap* bitmap, const DrawRect* destination, float opacity,
                                           int32_t interpolation, const DrawRect* source) = 0;
    // slot 19: text of `length` bytes laid out in the rectangle.
    virtual int32_t MP_STDCALL writeText(const char* text, int32_t length, ITextStyle* style, const DrawRect* layout,
                                         IPaint* paint, int32_t options) = 0;
    virtual int32_t MP_STDCALL targetReserved20() = 0;  // slot 20
    virtual int32_t MP_STDCALL targetReserved21() = 0;  // slot 21
    virtual int32_t MP_STDCALL targetReserved22() = 0;  // slot 22
    virtual int32_t MP_STDCALL targetReserved23() = 0;  // slot 23
    virtual int32_t MP_STDCALL targetReserved24() = 0;  // slot 24
    virtual int32_t MP_STDCALL clearTo(const DrawColor* color) = 0;  // slot 25
    virtual int32_t MP_STDCALL openDrawing() = 0;                    // slot 26
    virtual int32_t MP_STDCALL closeDrawing() = 0;                   // slot 27
    // slot 28: a new target of that size, compatible with this one.
    virtual int32_t MP_STDCALL makeOffscreen(const DrawSize* size, IOffscreenTarget** out) = 0;
};

}  // namespace gmpi_gui

#pragma once
// The records the host's drawing interfaces take: all fields are 32-bit
// floats, passed by value or by pointer as each operation says. Their layout
// is the same in every configuration and is checked here.
#include <cstddef>

namespace gmpi_gui {

// A point in view pixels, y downwards.
struct DrawPoint {
    float x;
    float y;
};

// An extent in pixels.
struct DrawSize {
    float width;
    float height;
};

// width = right - left, height = bottom - top.
struct DrawRect {
    float left;
    float top;
    float right;
    float bottom;
};

// Linear-light components 0..1 and opacity a 0..1.
struct DrawColor {
    float r;
    float g;
    float b;
    float a;
};

// One stop of a gradient; position 0..1 along it.
struct DrawGradientStop {
    float position;
    DrawColor color;
};

// The line along which a linear gradient runs.
struct LinearPaintProps {
    DrawPoint start;
    DrawPoint end;
};

// Paint opacity and a 2x3 affine matrix: m11, m12, m21, m22, dx, dy.
struct PaintProps {
    float opacity;
    float transform[6];
};

static_assert(sizeof(float) == 4, "drawing records hold 32-bit floats");
static_assert(sizeof(DrawPoint) == 8 && offsetof(DrawPoint, y) == 4, "DrawPoint layout");
static_assert(sizeof(DrawSize) == 8 && offsetof(DrawSize, height) == 4, "DrawSize layout");
static_assert(sizeof(DrawRect) == 16 && offsetof(DrawRect, top) == 4 && offsetof(DrawRect, right) == 8 &&
                  offsetof(DrawRect, bottom) == 12,
              "DrawRect layout");
static_assert(sizeof(DrawColor) == 16 && offsetof(DrawColor, g) == 4 && offsetof(DrawColor, b) == 8 &&
                  offsetof(DrawColor, a) == 12,
              "DrawColor layout");
static_assert(sizeof(DrawGradientStop) == 20 && offsetof(DrawGradientStop, color) == 4, "DrawGradientStop layout");
static_assert(sizeof(LinearPaintProps) == 16 && offsetof(LinearPaintProps, end) == 8, "LinearPaintProps layout");
static_assert(sizeof(PaintProps) == 28 && offsetof(PaintProps, transform) == 4, "PaintProps layout");

}  // namespace gmpi_gui

#pragma once
// Holders over the host's drawing interfaces. Each wrapper returns a new
// holder with the one reference the host's operation gave; the holder is
// empty when the operation filled nothing (or when this holder is empty),
// and callers skip the drawing step that needed it.
#include "plugin_framework/wire/draw_target.h"
#include "plugin_framework/wire/interface_ref.h"
#include "plugin_framework/wire/offscreen_target.h"

namespace gmpi_gui {

class OffscreenTargetRef;

template <class Target>
class DrawTargetRefOf : public InterfaceRef<Target> {
public:
    DrawTargetRefOf() = default;
    DrawTargetRefOf(InterfaceRef<Target>&& held) : InterfaceRef<Target>(std::move(held)) {}

    // Defined below OffscreenTargetRef.
    OffscreenTargetRef makeOffscreenRef(DrawSize size) const;
    InterfaceRef<IGradientStops> makeGradientStopsRef(const DrawGradientStop* stops, int32_t count) const {
        InterfaceRef<IGradientStops> out;
        if (this->get()) this->get()->makeGradientStops(stops, count, out.putTyped());
        return out;
    }
    InterfaceRef<IPaint> makeSolidPaintRef(DrawColor color) const {
        InterfaceRef<IPaint> out;
        if (this->get()) this->get()->makeSolidPaint(&color, out.putTyped());
        return out;
    }
    // Opacity 1 and the identity transform.
    InterfaceRef<IPaint> makeLinearPaintRef(LinearPaintProps line, const InterfaceRef<IGradientStops>& stops) const {
        InterfaceRef<IPaint> out;
        const PaintProps props{1.0f, {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}};
        if (this->get() && stops) this->get()->makeLinearPaint(&line, &props, stops.get(), out.putTyped());
        return out;
    }
    InterfaceRef<IDrawFactory> fetchFactoryRef() const {
        InterfaceRef<IDrawFactory> out;
        if (this->get()) this->get()->fetchFactory(out.putTyped());
        return out;
    }
    // Draws the source part of the bitmap with its top left corner at topLeft,
    // unscaled, then releases the bitmap holder.
    void placeBitmapAt(InterfaceRef<IDrawBitmap> bitmap, DrawPoint topLeft, DrawRect source,
                       int32_t interpolation) const {
        const DrawRect destination{topLeft.x, topLeft.y, topLeft.x + (source.right - source.left),
                                   topLeft.y + (source.bottom - source.top)};
        if (this->get() && bitmap) this->get()->placeBitmap(bitmap.get(), &destination, 1.0f, interpolation, &source);
        bitmap.reset();
    }
};

// The view's drawing target, asked of draw's context by its id.
class DrawTargetRef : public DrawTargetRefOf<IDrawTarget> {
public:
    static DrawTargetRef fromContext(gmpi::IMpUnknown* context) {
        DrawTargetRef target;
        if (context) context->queryInterface(MP_IID_DRAW_TARGET, target.put());
        return target;
    }
};

// An offscreen target: drawn between openDrawing and closeDrawing, then taken as a bitmap.
class OffscreenTargetRef : public DrawTargetRefOf<IOffscreenTarget> {
public:
    OffscreenTargetRef() = default;
    OffscreenTargetRef(InterfaceRef<IOffscreenTarget>&& held) : DrawTargetRefOf<IOffscreenTarget>(std::move(held)) {}

    InterfaceRef<IDrawBitmap> takeBitmapRef() const {
        InterfaceRef<IDrawBitmap> out;
        if (get()) get()->takeBitmap(out.putTyped());
        return out;
    }
};

template <class Target>
OffscreenTargetRef DrawTargetRefOf<Target>::makeOffscreenRef(DrawSize size) const {
    InterfaceRef<IOffscreenTarget> out;
    if (this->get()) this->get()->makeOffscreen(&size, out.putTyped());
    return OffscreenTargetRef(std::move(out));
}

// A new empty path, and the writer that builds it.
inline InterfaceRef<IPathShape> makePathShapeRef(const InterfaceRef<IDrawFactory>& factory) {
    InterfaceRef<IPathShape> out;
    if (factory) factory->makePathShape(out.putTyped());
    return out;
}
inline InterfaceRef<IPathWriter> openWriterRef(const InterfaceRef<IPathShape>& shape) {
    InterfaceRef<IPathWriter> out;
    if (shape) shape->openWriter(out.putTyped());
    return out;
}

// IDrawFactory::makeTextStyle(family, null, weight, style, stretch, size, null, out).
inline InterfaceRef<ITextStyle> makeTextStyleRef(const InterfaceRef<IDrawFactory>& factory, float size,
                                                 const char* family, int32_t weight, int32_t style,
                                                 int32_t stretch) {
    InterfaceRef<ITextStyle> out;
    if (factory) factory->makeTextStyle(family, nullptr, weight, style, stretch, size, nullptr, out.putTyped());
    return out;
}

}  // namespace gmpi_gui

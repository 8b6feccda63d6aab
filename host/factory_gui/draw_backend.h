#pragma once
// What a stand-in drawing target does with the calls it has logged. The base
// does nothing: a target with it is the recorder (the log is the result).
// The cairo rasteriser overrides every operation and paints pixels.
#include <cstdint>
#include <memory>
#include <string>

#include "plugin_framework/wire/draw_records.h"

namespace standin {

class PaintObject;
class PathShapeObject;
class BitmapObject;
class TextStyleObject;

class DrawBackend {
public:
    virtual ~DrawBackend() = default;
    virtual void strokeLine(gmpi_gui::DrawPoint, gmpi_gui::DrawPoint, const PaintObject&, float /*width*/) {}
    virtual void paintRect(const gmpi_gui::DrawRect&, const PaintObject&) {}
    virtual void strokeShape(const PathShapeObject&, const PaintObject&, float /*width*/) {}
    virtual void paintShape(const PathShapeObject&, const PaintObject&) {}
    virtual void placeBitmap(const BitmapObject&, const gmpi_gui::DrawRect& /*destination*/, float /*opacity*/,
                             int32_t /*interpolation*/, const gmpi_gui::DrawRect& /*source*/) {}
    virtual void writeText(const std::string&, const TextStyleObject&, const gmpi_gui::DrawRect& /*layout*/,
                           const PaintObject&) {}
    virtual void clear(const gmpi_gui::DrawColor&) {}
    // A backend for an offscreen target of whole pixels.
    virtual std::unique_ptr<DrawBackend> makeOffscreen(int32_t, int32_t) { return std::make_unique<DrawBackend>(); }
    // A copy of what was drawn, for a bitmap (null in the recorder).
    virtual std::shared_ptr<void> snapshot() { return nullptr; }
};

}  // namespace standin

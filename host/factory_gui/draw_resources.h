#pragma once
// The stand-in's paints, gradient stop collections and bitmaps: plain data the
// drawing targets read back when the GUI passes them in.
#include <memory>
#include <string>
#include <vector>

#include "host/factory_gui/draw_session.h"
#include "plugin_framework/wire/draw_objects.h"

namespace standin {

class GradientStopsObject final : public SessionHolder, public HostObject<gmpi_gui::IGradientStops> {
public:
    GradientStopsObject(std::shared_ptr<DrawSession> s, const gmpi_gui::DrawGradientStop* stops, int32_t count);
    std::string name;
    std::vector<gmpi_gui::DrawGradientStop> stops;
};

class PaintObject final : public SessionHolder, public HostObject<gmpi_gui::IPaint> {
public:
    explicit PaintObject(std::shared_ptr<DrawSession> s);
    std::string name;
    bool linear = false;
    gmpi_gui::DrawColor color{0, 0, 0, 1};
    std::vector<gmpi_gui::DrawGradientStop> stops;  // linear paints
    gmpi_gui::LinearPaintProps line{{0, 0}, {0, 0}};
    gmpi_gui::PaintProps props{1.0f, {1, 0, 0, 1, 0, 0}};
};

class BitmapObject final : public SessionHolder, public HostObject<gmpi_gui::IDrawBitmap> {
public:
    BitmapObject(std::shared_ptr<DrawSession> s, int32_t width, int32_t height, std::shared_ptr<void> pixels);
    std::string name;
    int32_t width;
    int32_t height;
    std::shared_ptr<void> pixels;  // the rasteriser's image; null in the recorder
};

}  // namespace standin

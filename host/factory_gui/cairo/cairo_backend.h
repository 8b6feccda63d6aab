#pragma once
// The stand-in's rasteriser: a drawing backend that paints into a cairo image
// surface (32-bit ARGB) and writes it as a PNG. Colours arrive as linear
// light and are converted to sRGB; gradients are blended in linear light
// (many sRGB stops along each segment). Text uses cairo's own font selection
// (fontconfig: the family asked for, or a fallback such as DejaVu Sans).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "host/factory_gui/draw_context.h"

typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo cairo_t;

namespace standin {

// Where a PNG's bytes go, piece by piece; false stops the write as failed.
// Called from within cairo: it must not throw.
using PngSink = std::function<bool(const unsigned char* bytes, size_t n)>;

class CairoBackend final : public DrawBackend {
public:
    CairoBackend(int32_t width, int32_t height);
    ~CairoBackend() override;
    CairoBackend(const CairoBackend&) = delete;
    CairoBackend& operator=(const CairoBackend&) = delete;

    void strokeLine(gmpi_gui::DrawPoint from, gmpi_gui::DrawPoint to, const PaintObject& paint, float width) override;
    void paintRect(const gmpi_gui::DrawRect& rect, const PaintObject& paint) override;
    void strokeShape(const PathShapeObject& shape, const PaintObject& paint, float width) override;
    void paintShape(const PathShapeObject& shape, const PaintObject& paint) override;
    void placeBitmap(const BitmapObject& bitmap, const gmpi_gui::DrawRect& destination, float opacity,
                     int32_t interpolation, const gmpi_gui::DrawRect& source) override;
    void writeText(const std::string& text, const TextStyleObject& style, const gmpi_gui::DrawRect& layout,
                   const PaintObject& paint) override;
    void clear(const gmpi_gui::DrawColor& color) override;
    std::unique_ptr<DrawBackend> makeOffscreen(int32_t width, int32_t height) override;
    std::shared_ptr<void> snapshot() override;

    // Writes the surface as a PNG; false when the file cannot be written.
    // A plain write into a folder of one's own: a file that must replace its
    // target only once complete is written through a sink.
    bool writePng(const std::string& path) const;
    // Hands the surface, encoded as a PNG, to `sink`; false when it failed.
    bool writePng(const PngSink& sink) const;
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // One pixel as 8-bit sRGB, un-premultiplied: 0xAARRGGBB.
    uint32_t pixel(int32_t x, int32_t y) const;

private:
    void setSource(const PaintObject& paint);
    void addPath(const PathShapeObject& shape);

    int32_t width_, height_;
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// Text extents measured by cairo, as the rasteriser draws them.
class CairoTextMeasurer final : public TextMeasurer {
public:
    CairoTextMeasurer();
    ~CairoTextMeasurer() override;
    gmpi_gui::DrawSize measure(const TextStyleObject& style, const std::string& text) override;

private:
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// A drawing context that rasterises into a width x height image (each side
// 1 to 16384; other values are held inside that range).
std::unique_ptr<DrawContext> makeCairoContext(int32_t width, int32_t height);
// The rasteriser behind a context made by makeCairoContext, or null.
CairoBackend* cairoBackendOf(DrawContext& context);

// Linear light 0..1 to sRGB 0..1 (NaN gives 0; values are held in 0..1).
double linearToSrgb(double v);

}  // namespace standin

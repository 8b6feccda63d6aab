/*
 * Implements the drawing backend on a cairo ARGB32 image surface and context, which each
 * CairoBackend owns and frees. Each drawing call builds a fresh path, sets the source from the
 * paint, then strokes, fills or paints. Coordinates pass through finite() and alphas through
 * unit(), so no NaN reaches cairo. Paint colours are converted from linear light to sRGB on the
 * way in, and pixel() undoes cairo's premultiplied storage on the way out. A separate one-pixel
 * surface measures text with the same font selection the renderer uses.
 */
#include "host/factory_gui/cairo/cairo_backend.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/factory_gui/draw_resources.h"
#include "host/factory_gui/path_objects.h"
#include "host/factory_gui/text_style_object.h"

namespace standin {

namespace {

// Sides are held in 1..16384, so a zero or negative request still gives a one-pixel surface.
int32_t heldSide(int32_t v) { return std::clamp(v, int32_t(1), int32_t(16384)); }

// Finite coordinates for cairo (NaN and infinities would put it in an error state).
double finite(float v) {
    if (std::isnan(v)) return 0.0;
    return std::clamp(static_cast<double>(v), -1.0e6, 1.0e6);
}

// For alpha, opacity and stop positions: held in 0..1, with NaN counted as 0.
double unit(float v) { return std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0); }

// Straight per-channel interpolation, alpha included; halfway between black and white gives 0.5 in
// linear light.
gmpi_gui::DrawColor mix(const gmpi_gui::DrawColor& a, const gmpi_gui::DrawColor& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// An empty family falls back to sans-serif. Any non-zero style is italic, and weight 600 or more
// is bold. A size that is not finite or not positive becomes 12, and sizes above 4096 are cut to
// 4096.
void selectFont(cairo_t* cr, const TextStyleObject& style) {
    cairo_select_font_face(cr, style.family.empty() ? "sans-serif" : style.family.c_str(),
                           style.style ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           style.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    const double size = std::isfinite(style.size) && style.size > 0.0f ? std::min(style.size, 4096.0f) : 12.0;
    cairo_set_font_size(cr, size);
}

// Deleter for the shared_ptr that snapshot returns.
void destroySurface(void* s) { cairo_surface_destroy(static_cast<cairo_surface_t*>(s)); }

}  // namespace

// The sRGB transfer curve, linear below 0.0031308 and a 2.4 power above it: 0.5 gives 1.055 *
// 0.5^(1/2.4) - 0.055, about 0.735. The !(v > 0) test sends NaN and negatives to 0.
double linearToSrgb(double v) {
    if (!(v > 0.0)) return 0.0;
    if (v >= 1.0) return 1.0;
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

// width_ and height_ are declared before surface_, so they are already held in range when the
// surface is created with them.
CairoBackend::CairoBackend(int32_t width, int32_t height)
    : width_(heldSide(width)), height_(heldSide(height)),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_)), cr_(cairo_create(surface_)) {}

// The context is destroyed before the surface it draws on.
CairoBackend::~CairoBackend() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

void CairoBackend::setSource(const PaintObject& paint) {
    // A solid paint is set directly as an sRGB colour; only linear paints take the gradient path
    // below.
    if (!paint.linear) {
        const auto& c = paint.color;
        cairo_set_source_rgba(cr_, linearToSrgb(c.r), linearToSrgb(c.g), linearToSrgb(c.b), unit(c.a));
        return;
    }
    cairo_pattern_t* pattern = cairo_pattern_create_linear(finite(paint.line.start.x), finite(paint.line.start.y),
                                                           finite(paint.line.end.x), finite(paint.line.end.y));
    const double opacity = unit(paint.props.opacity);
    // Stops in position order; each segment blended in linear light through
    // intermediate sRGB stops.
    std::vector<gmpi_gui::DrawGradientStop> stops = paint.stops;
    // stable_sort keeps stops with equal positions in their given order, so a hard edge stays as
    // written.
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    auto addStop = [&](double position, const gmpi_gui::DrawColor& c) {
        cairo_pattern_add_color_stop_rgba(pattern, std::clamp(position, 0.0, 1.0), linearToSrgb(c.r),
                                          linearToSrgb(c.g), linearToSrgb(c.b), unit(c.a) * opacity);
    };
    // Between each pair of neighbouring stops, 31 extra stops at k/32 of the way carry the
    // linear-light mix, so cairo's own interpolation in sRGB spans only short steps. For example,
    // stops at 0 and 1 become stops at 0, 1/32, ..., 31/32 and 1.
    constexpr int kSteps = 32;
    for (size_t i = 0; i < stops.size(); ++i) {
        addStop(unit(stops[i].position), stops[i].color);
        if (i + 1 < stops.size())
            for (int k = 1; k < kSteps; ++k) {
                const float t = static_cast<float>(k) / kSteps;
                addStop(unit(stops[i].position) + (unit(stops[i + 1].position) - unit(stops[i].position)) * t,
                        mix(stops[i].color, stops[i + 1].color, t));
            }
    }
    // The paint's transform maps gradient space to the view.
    const float* m = paint.props.transform;
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, finite(m[0]), finite(m[1]), finite(m[2]), finite(m[3]), finite(m[4]), finite(m[5]));
    // A cairo pattern matrix maps user space to pattern space, so the transform is inverted; a
    // singular transform leaves the pattern untransformed.
    if (cairo_matrix_invert(&matrix) == CAIRO_STATUS_SUCCESS) cairo_pattern_set_matrix(pattern, &matrix);
    cairo_set_source(cr_, pattern);
    // cairo_set_source keeps its own reference, so this one can be released.
    cairo_pattern_destroy(pattern);
}

// Each figure starts a new sub-path joined by straight lines; the path stays current for the
// caller to stroke or fill.
void CairoBackend::addPath(const PathShapeObject& shape) {
    cairo_new_path(cr_);
    for (const auto& f : shape.figures) {
        cairo_move_to(cr_, finite(f.start.x), finite(f.start.y));
        for (const auto& p : f.points) cairo_line_to(cr_, finite(p.x), finite(p.y));
        if (f.closed) cairo_close_path(cr_);
    }
}

void CairoBackend::strokeLine(gmpi_gui::DrawPoint from, gmpi_gui::DrawPoint to, const PaintObject& paint,
                              float width) {
    cairo_new_path(cr_);
    cairo_move_to(cr_, finite(from.x), finite(from.y));
    cairo_line_to(cr_, finite(to.x), finite(to.y));
    setSource(paint);
    // Negative widths are drawn as zero.
    cairo_set_line_width(cr_, std::max(finite(width), 0.0));
    cairo_stroke(cr_);
}

void CairoBackend::paintRect(const gmpi_gui::DrawRect& r, const PaintObject& paint) {
    cairo_new_path(cr_);
    cairo_rectangle(cr_, finite(r.left), finite(r.top), finite(r.right) - finite(r.left),
                    finite(r.bottom) - finite(r.top));
    setSource(paint);
    cairo_fill(cr_);
}

void CairoBackend::strokeShape(const PathShapeObject& shape, const PaintObject& paint, float width) {
    addPath(shape);
    setSource(paint);
    cairo_set_line_width(cr_, std::max(finite(width), 0.0));
    cairo_stroke(cr_);
}

void CairoBackend::paintShape(const PathShapeObject& shape, const PaintObject& paint) {
    addPath(shape);
    setSource(paint);
    cairo_fill(cr_);
}

void CairoBackend::placeBitmap(const BitmapObject& bitmap, const gmpi_gui::DrawRect& d, float opacity,
                               int32_t interpolation, const gmpi_gui::DrawRect& s) {
    auto* image = static_cast<cairo_surface_t*>(bitmap.pixels.get());
    const double sw = finite(s.right) - finite(s.left), sh = finite(s.bottom) - finite(s.top);
    const double dw = finite(d.right) - finite(d.left), dh = finite(d.bottom) - finite(d.top);
    // An empty or reversed source or destination, or a bitmap without pixels, draws nothing.
    if (!image || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, finite(d.left), finite(d.top), dw, dh);
    // The clip keeps the scaled image inside the destination; cairo_restore below removes it again
    // together with the transform.
    cairo_clip(cr_);
    cairo_translate(cr_, finite(d.left), finite(d.top));
    // The scale maps the source rect onto the destination: a 10x10 source drawn into a 20x40
    // destination scales by 2 and 4.
    cairo_scale(cr_, dw / sw, dh / sh);
    // The surface is offset by the source's top-left corner, so that corner lands at the
    // destination's origin.
    cairo_set_source_surface(cr_, image, -finite(s.left), -finite(s.top));
    // Interpolation 0 selects nearest-neighbour; every other value is bilinear.
    cairo_pattern_set_filter(cairo_get_source(cr_), interpolation == 0 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
    cairo_paint_with_alpha(cr_, unit(opacity));
    cairo_restore(cr_);
}

void CairoBackend::writeText(const std::string& text, const TextStyleObject& style, const gmpi_gui::DrawRect& layout,
                             const PaintObject& paint) {
    if (text.empty()) return;
    cairo_save(cr_);
    selectFont(cr_, style);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    cairo_font_extents_t font;
    cairo_font_extents(cr_, &font);
    const double left = finite(layout.left), right = finite(layout.right);
    double x = left;
    // Alignment 2 centres the advance width in the layout, 1 right-aligns it, and any other value
    // starts at the left. For example, 40-wide text in a layout from 0 to 100 centres at x = 30.
    if (style.alignment == 2) x = (left + right - extents.x_advance) / 2.0;
    else if (style.alignment == 1) x = right - extents.x_advance;
    cairo_new_path(cr_);
    cairo_rectangle(cr_, left, finite(layout.top), right - left, finite(layout.bottom) - finite(layout.top));
    cairo_clip(cr_);
    setSource(paint);
    // The baseline sits one font ascent below the layout top; text is clipped to the layout rect,
    // not wrapped.
    cairo_move_to(cr_, x, finite(layout.top) + font.ascent);
    cairo_show_text(cr_, text.c_str());
    cairo_restore(cr_);
}

void CairoBackend::clear(const gmpi_gui::DrawColor& c) {
    cairo_save(cr_);
    // SOURCE replaces every pixel, alpha included, instead of blending over what was there.
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr_, linearToSrgb(c.r), linearToSrgb(c.g), linearToSrgb(c.b), unit(c.a));
    cairo_paint(cr_);
    cairo_restore(cr_);
}

std::unique_ptr<DrawBackend> CairoBackend::makeOffscreen(int32_t width, int32_t height) {
    return std::make_unique<CairoBackend>(width, height);
}

// Copies into a new surface so that later drawing leaves the snapshot unchanged; the flush puts
// pending drawing into the pixels first.
std::shared_ptr<void> CairoBackend::snapshot() {
    cairo_surface_flush(surface_);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    cairo_t* cr = cairo_create(copy);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return std::shared_ptr<void>(copy, destroySurface);
}

bool CairoBackend::writePng(const std::string& path) const {
    cairo_surface_flush(surface_);
    return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool CairoBackend::writePng(const PngSink& sink) const {
    cairo_surface_flush(surface_);
    // The lambda captures nothing, so it converts to cairo's C callback; the sink travels as the
    // closure pointer.
    const cairo_write_func_t toSink = [](void* closure, const unsigned char* data, unsigned int length) {
        return (*static_cast<const PngSink*>(closure))(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
    };
    return cairo_surface_write_to_png_stream(surface_, toSink, const_cast<PngSink*>(&sink)) == CAIRO_STATUS_SUCCESS;
}

// cairo stores premultiplied alpha in native-endian 32-bit words, so the word read here has alpha
// in its top byte. Each colour channel is divided by alpha with rounding: a stored red of 64 at
// alpha 128 gives (64*255+64)/128 = 128. Out-of-range and fully transparent pixels return 0.
uint32_t CairoBackend::pixel(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    cairo_surface_flush(surface_);
    const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    uint32_t p;
    std::memcpy(&p, row + 4 * x, 4);
    const uint32_t a = p >> 24;
    if (a == 0) return 0;
    auto channel = [&](int shift) { return ((((p >> shift) & 0xFF) * 255 + a / 2) / a) & 0xFF; };
    return (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
}

// A one-pixel surface is enough for measuring; nothing is drawn on it.
CairoTextMeasurer::CairoTextMeasurer()
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)), cr_(cairo_create(surface_)) {}

CairoTextMeasurer::~CairoTextMeasurer() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
}

// Width is the advance; height is the font's ascent plus descent, so it does not depend on which
// glyphs the text holds.
gmpi_gui::DrawSize CairoTextMeasurer::measure(const TextStyleObject& style, const std::string& text) {
    selectFont(cr_, style);
    cairo_text_extents_t extents;
    cairo_text_extents(cr_, text.c_str(), &extents);
    cairo_font_extents_t font;
    cairo_font_extents(cr_, &font);
    return {static_cast<float>(extents.x_advance), static_cast<float>(font.ascent + font.descent)};
}

std::unique_ptr<DrawContext> makeCairoContext(int32_t width, int32_t height) {
    auto backend = std::make_unique<CairoBackend>(width, height);
    // The context's size is read back from the backend, so it matches the sides after they are
    // held in range.
    const gmpi_gui::DrawSize size{static_cast<float>(backend->width()), static_cast<float>(backend->height())};
    return std::make_unique<DrawContext>(size, std::move(backend), std::make_unique<CairoTextMeasurer>());
}

// Null when the context's backend is not a CairoBackend.
CairoBackend* cairoBackendOf(DrawContext& context) { return dynamic_cast<CairoBackend*>(&context.backend()); }

}  // namespace standin

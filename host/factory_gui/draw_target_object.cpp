#include "host/factory_gui/draw_target_object.h"

#include <cmath>

#include "host/factory_gui/draw_resources.h"
#include "host/factory_gui/path_objects.h"
#include "host/factory_gui/text_style_object.h"

namespace standin {

namespace {
// Whole pixels for an offscreen size: NaN or below 1 gives 1, at most 16384.
int32_t pixelsFor(float v) {
    // Written as a negation so that NaN, for which every comparison is false, also gives 1; e.g.
    // 0.5 and NaN give 1, 20000 gives 16384.
    if (!(v >= 1.0f)) return 1;
    if (v > 16384.0f) return 16384;
    // Rounds up so that a partial pixel still gets one: 10.2 gives 11.
    return static_cast<int32_t>(std::ceil(v));
}
}  // namespace

DrawTargetObject::DrawTargetObject(std::shared_ptr<DrawSession> s, std::string name, gmpi_gui::DrawSize size,
                                   std::unique_ptr<DrawBackend> backend, DrawFactoryObject* factory, bool offscreen)
    : SessionHolder{std::move(s)}, HostObject(&session->ledger), name_(std::move(name)), size_(size),
      backend_(std::move(backend)), factory_(factory), offscreen_(offscreen) {
    // A null factory is allowed; fetchFactory then fails.
    if (factory_) factory_->addRef();
}

DrawTargetObject::~DrawTargetObject() {
    if (factory_) factory_->release();
}

bool DrawTargetObject::answers(const gmpi::MpGuid& iid) const {
    return gmpi::guidEquals(iid, gmpi_gui::MP_IID_DRAW_TARGET);
}

int32_t DrawTargetObject::reserved(int slot) {
    // A reserved slot is logged as a fault and fails, so any GUI call to one shows up in the log.
    log("FAULT reserved slot " + std::to_string(slot) + " called");
    return gmpi::RC_FAILED;
}

bool DrawTargetObject::drawingAllowed(const char* operation) {
    // The view target (offscreen_ false) never checks the phase.
    if (!offscreen_ || phase_ == Phase::Open) return true;
    log(std::string("FAULT ") + operation + " outside openDrawing/closeDrawing");
    return false;
}

int32_t DrawTargetObject::fetchFactory(gmpi_gui::IDrawFactory** out) {
    if (!out) return gmpi::RC_FAILED;
    log("fetchFactory");
    *out = factory_;
    if (factory_) factory_->addRef();
    return factory_ ? gmpi::RC_OK : gmpi::RC_FAILED;
}

int32_t DrawTargetObject::makeSolidPaint(const gmpi_gui::DrawColor* color, gmpi_gui::IPaint** out) {
    if (!out) return gmpi::RC_FAILED;
    auto* paint = new PaintObject(session);
    // A null colour keeps the default opaque black {0,0,0,1} and is logged as "null".
    if (color) paint->color = *color;
    log("makeSolidPaint " + (color ? fmt(*color) : std::string("null")) + " -> " + paint->name);
    *out = paint;
    return gmpi::RC_OK;
}

int32_t DrawTargetObject::makeGradientStops(const gmpi_gui::DrawGradientStop* stops, int32_t count,
                                            gmpi_gui::IGradientStops** out) {
    if (!out) return gmpi::RC_FAILED;
    auto* made = new GradientStopsObject(session, stops, count);
    // The caller's count is logged but the entries come from the copy, so count 3 with null stops
    // logs "3" and no entries.
    std::string line = "makeGradientStops " + std::to_string(count);
    for (const auto& s : made->stops) line += " " + fmt(s.position) + ":" + fmt(s.color);
    log(line + " -> " + made->name);
    *out = made;
    return gmpi::RC_OK;
}

int32_t DrawTargetObject::makeLinearPaint(const gmpi_gui::LinearPaintProps* line, const gmpi_gui::PaintProps* props,
                                          gmpi_gui::IGradientStops* stops, gmpi_gui::IPaint** out) {
    if (!out) return gmpi::RC_FAILED;
    *out = nullptr;
    auto* own = dynamic_cast<GradientStopsObject*>(stops);
    if (!line || !props || !own) {
        log("FAULT makeLinearPaint without line, props or own stops");
        return gmpi::RC_FAILED;
    }
    auto* paint = new PaintObject(session);
    paint->linear = true;
    paint->line = *line;
    paint->props = *props;
    paint->stops = own->stops;
    std::string text = "makeLinearPaint " + fmt(line->start) + "-" + fmt(line->end) + " opacity=" + fmt(props->opacity) +
                       " transform=";
    // Comma-joined; an identity transform logs "transform=1,0,0,1,0,0".
    for (int i = 0; i < 6; ++i) text += (i ? "," : "") + fmt(props->transform[i]);
    log(text + " " + own->name + " -> " + paint->name);
    *out = paint;
    return gmpi::RC_OK;
}

int32_t DrawTargetObject::strokeLine(gmpi_gui::DrawPoint from, gmpi_gui::DrawPoint to, gmpi_gui::IPaint* paint,
                                     float width, int32_t strokeStyle) {
    auto* p = dynamic_cast<PaintObject*>(paint);
    log("strokeLine " + fmt(from) + " " + fmt(to) + " " + (p ? p->name : "FAULT no paint") + " width=" + fmt(width) +
        " style=" + std::to_string(strokeStyle));
    // The paint is checked before the phase, so a null paint on a closed offscreen target logs no
    // protocol fault.
    if (!p || !drawingAllowed("strokeLine")) return gmpi::RC_FAILED;
    backend_->strokeLine(from, to, *p, width);
    return gmpi::RC_OK;
}

int32_t DrawTargetObject::paintRect(const gmpi_gui::DrawRect* rect, gmpi_gui::IPaint* paint) {
    auto* p = dynamic_cast<PaintObject*>(paint);
    log("paintRect " + (rect ? fmt(*rect) : std::string("FAULT null rect")) + " " + (p ? p->name : "FAULT no paint"));
    if (!rect || !p || !drawingAllowed("paintRect")) return gmpi::RC_FAILED;
    backend_->paintRect(*rect, *p);
    return gmpi::RC_OK;
}

int32_t DrawTargetObject::strokeShape(gmpi_gui::IPathShape* shape, gmpi_gui::IPaint* paint, float width,
                                      int32_t strokeStyle) {
    auto* s = dynamic_cast<PathShapeObject*>(shape);
    auto* p = dynamic_cast<PaintObject*>(paint);
    log("strokeShape " + (s ? s->name : "FAULT no path") + " " + (p ? p->name : "FAULT no paint") +
        " width=" + fmt(width) + " style=" + std::to_string(strokeStyle));
    if (!s || !p || !drawingAllowed("strokeShape")) return gmpi::RC_FAILED;
    // An uncommitted path is only logged as a fault; it is still handed to the backend.
    if (!s->committed) log("FAULT strokeShape of a path not committed");
    backend_->strokeShape(*s, *p, width);
    return gmpi::RC_OK;
}

int32_t DrawTargetObject::paintShape(gmpi_gui::IPathShape* shape, gmpi_gui::IPaint* paint, int32_t options) {
    auto* s = dynamic_cast<PathShapeObject*>(shape);
    auto* p = dynamic_cast<PaintObject*>(paint);
    log("paintShape " + (s ? s->name : "FAULT no path") + " " + (p ? p->name : "FAULT no paint") +
        " options=" + std::to_string(options));
    if (!s || !p || !drawingAllowed("paintShape")) return gmpi::RC_FAILED;
    if (!s->committed) log("FAULT paintShape of a path not committed");
    backend_->paintShape(*s, *p);
    return gmpi::RC_OK;
}

int32_t DrawTargetObject::placeBitmap(gmpi_gui::IDrawBitmap* bitmap, const gmpi_gui::DrawRect* destination,
                                      float opacity, int32_t interpolation, const gmpi_gui::DrawRect* source) {
    auto* b = dynamic_cast<BitmapObject*>(bitmap);
    log("placeBitmap " + (b ? b->name : "FAULT no bitmap") + " " + (destination ? fmt(*destination) : "null") +
        " opacity=" + fmt(opacity) + " interpolation=" + std::to_string(interpolation) + " source=" +
        (source ? fmt(*source) : "null"));
    if (!b || !destination || !drawingAllowed("placeBitmap")) return gmpi::RC_FAILED;
    // A null source means the whole bitmap: a 40x20 bitmap gives [0,0,40,20].
    const gmpi_gui::DrawRect whole{0, 0, static_cast<float>(b->width), static_cast<float>(b->height)};
    backend_->placeBitmap(*b, *destination, opacity, interpolation, source ? *source : whole);
    return gmpi::RC_OK;
}

int32_t DrawTargetObject::writeText(const char* text, int32_t length, gmpi_gui::ITextStyle* style,
                                    const gmpi_gui::DrawRect* layout, gmpi_gui::IPaint* paint, int32_t options) {
    auto* ts = dynamic_cast<TextStyleObject*>(style);
    auto* p = dynamic_cast<PaintObject*>(paint);
    // The text is taken by length, not up to a terminator, so embedded zero bytes are kept; a null
    // pointer or a length of zero or less gives an empty string.
    const std::string t = (text && length > 0) ? std::string(text, static_cast<size_t>(length)) : std::string();
    log("writeText \"" + t + "\" " + (ts ? ts->name : "FAULT no style") + " " +
        (layout ? fmt(*layout) : std::string("FAULT null layout")) + " " + (p ? p->name : "FAULT no paint") +
        " options=" + std::to_string(options));
    if (!ts || !p || !layout || !drawingAllowed("writeText")) return gmpi::RC_FAILED;
    backend_->writeText(t, *ts, *layout, *p);
    return gmpi::RC_OK;
}

int32_t DrawTargetObject::clearTo(const gmpi_gui::DrawColor* color) {
    log("clearTo " + (color ? fmt(*color) : std::string("FAULT null colour")));
    if (!color || !drawingAllowed("clearTo")) return gmpi::RC_FAILED;
    backend_->clear(*color);
    return gmpi::RC_OK;
}

int32_t DrawTargetObject::openDrawing() {
    log("openDrawing");
    // Opening twice is a fault only offscreen, and the phase becomes Open either way.
    if (offscreen_ && phase_ == Phase::Open) log("FAULT openDrawing twice");
    phase_ = Phase::Open;
    return gmpi::RC_OK;
}

int32_t DrawTargetObject::closeDrawing() {
    log("closeDrawing");
    // Closing without an open phase is logged, and the phase still becomes Closed.
    if (offscreen_ && phase_ != Phase::Open) log("FAULT closeDrawing without openDrawing");
    phase_ = Phase::Closed;
    return gmpi::RC_OK;
}

int32_t DrawTargetObject::makeOffscreen(const gmpi_gui::DrawSize* size, gmpi_gui::IOffscreenTarget** out) {
    if (!out) return gmpi::RC_FAILED;
    // A null size gives 1x1. The target keeps the float size while its backend gets whole pixels:
    // 10.5x3 gives a backend of 11x3.
    const gmpi_gui::DrawSize s = size ? *size : gmpi_gui::DrawSize{1, 1};
    // The new target shares this session and factory, taking its own factory reference, and is
    // marked offscreen so that its phase is checked.
    auto* target = new DrawTargetObject(session, session->nameFor("offscreen"), s,
                                        backend_->makeOffscreen(pixelsFor(s.width), pixelsFor(s.height)), factory_,
                                        true);
    log("makeOffscreen " + fmt(s) + " -> " + target->name());
    *out = target;
    return gmpi::RC_OK;
}

int32_t DrawTargetObject::takeBitmap(gmpi_gui::IDrawBitmap** out) {
    if (!out) return gmpi::RC_FAILED;
    // The fault is only logged; the bitmap is still made. The view target is never checked here.
    if (offscreen_ && phase_ != Phase::Closed) log("FAULT takeBitmap before closeDrawing");
    // Sized through pixelsFor like the offscreen backend, so both agree; the pixels are the
    // backend's snapshot, null in the recorder.
    auto* bitmap =
        new BitmapObject(session, pixelsFor(size_.width), pixelsFor(size_.height), backend_->snapshot());
    log("takeBitmap -> " + bitmap->name);
    *out = bitmap;
    return gmpi::RC_OK;
}

}  // namespace standin

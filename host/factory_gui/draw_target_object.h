#pragma once
// The stand-in's drawing target, for the view and for offscreen targets: logs
// every call with its arguments, checks that the objects passed in are its
// own (a foreign or null object is logged and skipped), and hands the call
// to its backend. The offscreen protocol is checked too: drawing on an
// offscreen target outside openDrawing/closeDrawing, or taking its bitmap
// before closeDrawing, is logged as a protocol fault.
#include <memory>
#include <string>

#include "host/factory_gui/draw_backend.h"
#include "host/factory_gui/draw_factory_object.h"
#include "host/factory_gui/draw_session.h"
#include "plugin_framework/wire/offscreen_target.h"

namespace standin {

class DrawTargetObject final : public SessionHolder, public HostObject<gmpi_gui::IOffscreenTarget> {
public:
    // factory: the session's factory, one reference taken here.
    DrawTargetObject(std::shared_ptr<DrawSession> s, std::string name, gmpi_gui::DrawSize size,
                     std::unique_ptr<DrawBackend> backend, DrawFactoryObject* factory, bool offscreen);
    ~DrawTargetObject() override;

    int32_t MP_STDCALL fetchFactory(gmpi_gui::IDrawFactory** out) override;
    int32_t MP_STDCALL targetReserved4() override { return reserved(4); }
    int32_t MP_STDCALL makeSolidPaint(const gmpi_gui::DrawColor* color, gmpi_gui::IPaint** out) override;
    int32_t MP_STDCALL makeGradientStops(const gmpi_gui::DrawGradientStop* stops, int32_t count,
                                         gmpi_gui::IGradientStops** out) override;
    int32_t MP_STDCALL makeLinearPaint(const gmpi_gui::LinearPaintProps* line, const gmpi_gui::PaintProps* props,
                                       gmpi_gui::IGradientStops* stops, gmpi_gui::IPaint** out) override;
    int32_t MP_STDCALL targetReserved8() override { return reserved(8); }
    int32_t MP_STDCALL strokeLine(gmpi_gui::DrawPoint from, gmpi_gui::DrawPoint to, gmpi_gui::IPaint* paint,
                                  float width, int32_t strokeStyle) override;
    int32_t MP_STDCALL targetReserved10() override { return reserved(10); }
    int32_t MP_STDCALL paintRect(const gmpi_gui::DrawRect* rect, gmpi_gui::IPaint* paint) override;
    int32_t MP_STDCALL targetReserved12() override { return reserved(12); }
    int32_t MP_STDCALL targetReserved13() override { return reserved(13); }
    int32_t MP_STDCALL targetReserved14() override { return reserved(14); }
    int32_t MP_STDCALL targetReserved15() override { return reserved(15); }
    int32_t MP_STDCALL strokeShape(gmpi_gui::IPathShape* shape, gmpi_gui::IPaint* paint, float width,
                                   int32_t strokeStyle) override;
    int32_t MP_STDCALL paintShape(gmpi_gui::IPathShape* shape, gmpi_gui::IPaint* paint, int32_t options) override;
    int32_t MP_STDCALL placeBitmap(gmpi_gui::IDrawBitmap* bitmap, const gmpi_gui::DrawRect* destination, float opacity,
                                   int32_t interpolation, const gmpi_gui::DrawRect* source) override;
    int32_t MP_STDCALL writeText(const char* text, int32_t length, gmpi_gui::ITextStyle* style,
                                 const gmpi_gui::DrawRect* layout, gmpi_gui::IPaint* paint, int32_t options) override;
    int32_t MP_STDCALL targetReserved20() override { return reserved(20); }
    int32_t MP_STDCALL targetReserved21() override { return reserved(21); }
    int32_t MP_STDCALL targetReserved22() override { return reserved(22); }
    int32_t MP_STDCALL targetReserved23() override { return reserved(23); }
    int32_t MP_STDCALL targetReserved24() override { return reserved(24); }
    int32_t MP_STDCALL clearTo(const gmpi_gui::DrawColor* color) override;
    int32_t MP_STDCALL openDrawing() override;
    int32_t MP_STDCALL closeDrawing() override;
    int32_t MP_STDCALL makeOffscreen(const gmpi_gui::DrawSize* size, gmpi_gui::IOffscreenTarget** out) override;
    int32_t MP_STDCALL takeBitmap(gmpi_gui::IDrawBitmap** out) override;

    const std::string& name() const { return name_; }
    DrawBackend& backend() { return *backend_; }
    gmpi_gui::DrawSize size() const { return size_; }

protected:
    bool answers(const gmpi::MpGuid& iid) const override;

private:
    int32_t reserved(int slot);
    void log(const std::string& line) { session->log.add(name_ + "." + line); }
    // False (and a logged fault) when an offscreen target draws outside openDrawing/closeDrawing.
    bool drawingAllowed(const char* operation);

    std::string name_;
    gmpi_gui::DrawSize size_;
    std::unique_ptr<DrawBackend> backend_;
    DrawFactoryObject* factory_;
    bool offscreen_;
    enum class Phase { Idle, Open, Closed } phase_ = Phase::Idle;
};

}  // namespace standin

#pragma once
// A drawing context a test or qsm-host hands to a view's draw: the view's
// target (answering the drawing-target id), its factory, and the session
// with the log and the object ledger. recorder() logs every call with
// deterministic text metrics; the cairo rasteriser (host/factory_gui/cairo) makes the
// same context with a backend that paints pixels.
#include <memory>

#include "host/factory_gui/draw_backend.h"
#include "host/factory_gui/draw_factory_object.h"
#include "host/factory_gui/draw_session.h"
#include "host/factory_gui/draw_target_object.h"

namespace standin {

class DrawContext {
public:
    DrawContext(gmpi_gui::DrawSize size, std::unique_ptr<DrawBackend> backend, std::unique_ptr<TextMeasurer> measurer);
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;
    ~DrawContext();

    // A context that only records.
    static std::unique_ptr<DrawContext> recorder(gmpi_gui::DrawSize size);

    // What draw receives (the target; the caller's reference stays here).
    gmpi::IMpUnknown* context() const { return static_cast<gmpi_gui::IDrawTarget*>(target_); }
    DrawTargetObject& target() const { return *target_; }
    // The factory, for the view host's fetchDrawFactory.
    gmpi_gui::IDrawFactory* factory() const { return factory_; }
    DrawBackend& backend() const { return target_->backend(); }

    DrawLog& log() const { return session_->log; }
    const ObjectLedger& ledger() const { return session_->ledger; }
    // Objects alive besides the context's own target and factory.
    int32_t liveObjects() const { return session_->ledger.live - 2; }
    const std::shared_ptr<DrawSession>& session() const { return session_; }

private:
    std::shared_ptr<DrawSession> session_;
    DrawFactoryObject* factory_ = nullptr;  // one reference
    DrawTargetObject* target_ = nullptr;    // one reference
};

}  // namespace standin

/*
 * Builds one drawing context around a single shared session. The measurer goes into the session,
 * then a factory and a view target named "target" are made on that session, and each of them is
 * held by one reference that the destructor gives back.
 */
#include "host/factory_gui/draw_context.h"

namespace standin {

DrawContext::DrawContext(gmpi_gui::DrawSize size, std::unique_ptr<DrawBackend> backend,
                         std::unique_ptr<TextMeasurer> measurer)
    : session_(std::make_shared<DrawSession>()) {
    session_->measurer = std::move(measurer);
    factory_ = new DrawFactoryObject(session_);
    target_ = new DrawTargetObject(session_, "target", size, std::move(backend), factory_, false);
}

DrawContext::~DrawContext() {
    // The target is released first: its constructor took its own factory reference, and its
    // destructor gives that reference back.
    target_->release();
    factory_->release();
}

std::unique_ptr<DrawContext> DrawContext::recorder(gmpi_gui::DrawSize size) {
    // The plain DrawBackend ignores every operation, so the session log is the only result.
    return std::make_unique<DrawContext>(size, std::make_unique<DrawBackend>(), std::make_unique<FixedTextMeasurer>());
}

}  // namespace standin

/*
 * Declares the factory that DrawContext creates and targets hand out through fetchFactory.
 * SessionHolder is listed first among its bases, so the session is built before HostObject takes
 * the address of the session's ledger.
 */
#pragma once
// The stand-in's drawing factory: path shapes and text styles.
#include <memory>

#include "host/factory_gui/draw_session.h"
#include "plugin_framework/wire/draw_factory.h"

namespace standin {

class DrawFactoryObject final : public SessionHolder, public HostObject<gmpi_gui::IDrawFactory> {
public:
    explicit DrawFactoryObject(std::shared_ptr<DrawSession> s);
    int32_t MP_STDCALL makePathShape(gmpi_gui::IPathShape** out) override;
    int32_t MP_STDCALL makeTextStyle(const char* family, void* collection, int32_t weight, int32_t style,
                                     int32_t stretch, float size, void* locale, gmpi_gui::ITextStyle** out) override;
};

}  // namespace standin

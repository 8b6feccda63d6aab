#include "host/factory_gui/cairo/view_png.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "host/factory_gui/cairo/cairo_backend.h"
#include "host/factory_gui/gui_instance.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

namespace {

std::unique_ptr<GuiInstance> createView(const FactoryLibrary& library, const std::string& guiId) {
    auto gui = std::make_unique<GuiInstance>(library, guiId, gmpi::REG_GUI_GFX);
    if (!gui->view()) throw std::runtime_error("GUI \"" + guiId + "\" has no graphics view");
    return gui;
}

}  // namespace

void checkViewGui(const FactoryLibrary& library, const std::string& guiId) { createView(library, guiId); }

ViewPngResult renderViewPng(const FactoryLibrary& library, const ViewPngRequest& request) {
    const int32_t width = std::clamp(request.width, int32_t(1), int32_t(16384));
    const int32_t height = std::clamp(request.height, int32_t(1), int32_t(16384));
    const std::unique_ptr<GuiInstance> view = createView(library, request.guiId);
    GuiInstance& gui = *view;
    for (const GuiPinValue& v : request.values) {
        if (gui.deliver(v.pin, v.bytes.data(), static_cast<int32_t>(v.bytes.size())) != gmpi::RC_OK)
            throw std::runtime_error("GUI \"" + request.guiId + "\" has no pin " + std::to_string(v.pin));
        gui.update(v.pin);
    }
    gui.proposeSize({static_cast<float>(width), static_cast<float>(height)});
    gui.assignBounds({0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)});
    auto context = makeCairoContext(width, height);
    gui.draw(*context);
    const CairoBackend& raster = *cairoBackendOf(*context);
    if (request.sink ? !raster.writePng(request.sink) : !raster.writePng(request.path))
        throw std::runtime_error(request.sink ? std::string("cannot write the PNG") : "cannot write " + request.path);
    ViewPngResult result;
    result.width = width;
    result.height = height;
    result.log = context->log();
    return result;
}

}  // namespace standin

/*
 * Draws a graphics GUI onto a fresh cairo raster and writes that raster as a PNG. drawView does
 * all the work with the GUI object and returns only the raster and its log. writeViewPng only
 * encodes that raster, and renderViewPng runs the two in order.
 */
#include "host/factory_gui/cairo/view_png.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "host/core/quoted_text.h"
#include "host/factory_gui/cairo/cairo_backend.h"
#include "host/factory_gui/gui_instance.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

namespace {

std::unique_ptr<GuiInstance> createView(const FactoryLibrary& library, const std::string& guiId) {
    // A GUI whose class creates no graphics view throws here, before any value is delivered.
    auto gui = std::make_unique<GuiInstance>(library, guiId, gmpi::REG_GUI_GFX);
    if (!gui->view()) throw std::runtime_error("the GUI has no graphics view");
    return gui;
}

}  // namespace

// The created GUI is released as soon as the check returns.
void checkViewGui(const FactoryLibrary& library, const std::string& guiId) { createView(library, guiId); }

DrawnView drawView(const FactoryLibrary& library, const ViewPngRequest& request) {
    DrawnView drawn;
    // The same 1..16384 hold as the rasteriser's, so the size offered to the GUI matches the
    // raster it draws on.
    drawn.width = std::clamp(request.width, int32_t(1), int32_t(16384));
    drawn.height = std::clamp(request.height, int32_t(1), int32_t(16384));
    const auto w = static_cast<float>(drawn.width), h = static_cast<float>(drawn.height);
    // Released on return, before the caller writes anything: only the
    // context, holding the raster, leaves here.
    const std::unique_ptr<GuiInstance> gui = createView(library, request.guiId);
    // Values go in request order, each delivered and then updated before the next; any result
    // other than RC_OK throws.
    for (const GuiPinValue& v : request.values) {
        if (gui->deliver(v.pin, v.bytes.data(), static_cast<int32_t>(v.bytes.size())) != gmpi::RC_OK)
            throw std::runtime_error("the GUI has no pin " + std::to_string(v.pin));
        gui->update(v.pin);
    }
    // The size is proposed before the bounds are assigned, and both happen before the draw.
    gui->proposeSize({w, h});
    gui->assignBounds({0.0f, 0.0f, w, h});
    drawn.context = makeCairoContext(drawn.width, drawn.height);
    gui->draw(*drawn.context);
    return drawn;
}

void writeViewPng(const DrawnView& view, const ViewPngRequest& request) {
    // The context was made by makeCairoContext in drawView, so the cast finds a CairoBackend.
    const CairoBackend& raster = *cairoBackendOf(*view.context);
    // A set sink takes precedence over the path.
    if (request.sink ? !raster.writePng(request.sink) : !raster.writePng(request.path))
        throw std::runtime_error(request.sink ? std::string("cannot write the PNG")
                                              : "cannot write " + quoted(request.path));
}

ViewPngResult renderViewPng(const FactoryLibrary& library, const ViewPngRequest& request) {
    const DrawnView view = drawView(library, request);
    writeViewPng(view, request);
    ViewPngResult result;
    result.width = view.width;
    result.height = view.height;
    // The draw log is kept in the result; the raster goes with the view when it leaves scope.
    result.log = view.context->log();
    return result;
}

}  // namespace standin

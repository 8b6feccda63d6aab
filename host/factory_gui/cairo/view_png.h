#pragma once
// Draws a graphics GUI's view into a PNG, as a host would show it: the
// GUI is created through the factory, given its pin values (each delivered,
// then updated), offered the size, given bounds of that size and drawn once
// on the cairo rasteriser. In two steps, so that a caller can tell the
// library's code from its own: drawView makes every call into the library
// (the GUI created, given its values, drawn and let go) and keeps the
// raster; writeViewPng encodes and writes that raster and calls no library.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/factory/factory_library.h"
#include "host/factory_gui/cairo/cairo_backend.h"
#include "host/factory_gui/draw_context.h"
#include "host/factory_gui/draw_log.h"

namespace standin {

struct GuiPinValue {
    int32_t pin = 0;
    std::vector<uint8_t> bytes;
};

struct ViewPngRequest {
    std::string guiId;                // a REG_GUI_GFX id of the library
    int32_t width = 400;              // pixels, 1 to 16384
    int32_t height = 300;
    std::vector<GuiPinValue> values;  // in delivery order
    std::string path;                 // the PNG file, written directly (a folder of one's own)
    PngSink sink;                     // when set, the PNG's bytes go there instead of to `path`
};

struct ViewPngResult {
    int32_t width = 0, height = 0;  // of the file written
    DrawLog log;                    // every drawing call of the draw
};

// A view drawn, its GUI let go: what it painted, ready to be written.
struct DrawnView {
    int32_t width = 0, height = 0;         // of the raster
    std::unique_ptr<DrawContext> context;  // the cairo raster and the draw log
};

// The library's part: creates the GUI, delivers the request's values, offers
// and assigns its size, draws and releases the GUI. Throws
// std::runtime_error when the GUI cannot be created or a value is refused
// (no such pin); as GuiInstance's, its messages leave the GUI's id to the
// caller.
DrawnView drawView(const FactoryLibrary& library, const ViewPngRequest& request);
// The caller's part: encodes the drawn raster as a PNG into the request's
// sink, or its path when it has none. Throws std::runtime_error when the
// PNG cannot be written.
void writeViewPng(const DrawnView& view, const ViewPngRequest& request);

// drawView, then writeViewPng. Throws as they do.
ViewPngResult renderViewPng(const FactoryLibrary& library, const ViewPngRequest& request);

// Creates the GUI as renderViewPng does and lets it go, so that a view can
// be checked before anything is drawn; throws as renderViewPng does when the
// GUI cannot be created or has no graphics view.
void checkViewGui(const FactoryLibrary& library, const std::string& guiId);

}  // namespace standin

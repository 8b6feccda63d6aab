#pragma once
// Draws a graphics GUI's view into a PNG, as a host would show it: the
// GUI is created through the factory, given its pin values (each delivered,
// then updated), offered the size, given bounds of that size and drawn once
// on the cairo rasteriser.
#include <cstdint>
#include <string>
#include <vector>

#include "host/factory/factory_library.h"
#include "host/factory_gui/cairo/cairo_backend.h"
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

// Throws std::runtime_error when the GUI cannot be created, a value is
// refused (no such pin) or the PNG cannot be written.
ViewPngResult renderViewPng(const FactoryLibrary& library, const ViewPngRequest& request);

// Creates the GUI as renderViewPng does and lets it go, so that a view can
// be checked before anything is drawn; throws as renderViewPng does when the
// GUI cannot be created or has no graphics view.
void checkViewGui(const FactoryLibrary& library, const std::string& guiId);

}  // namespace standin

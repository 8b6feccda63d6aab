#pragma once
// Draws a graphics GUI's view into a PNG file, as a host would show it: the
// GUI is created through the factory, given its pin values (each delivered,
// then updated), offered the size, given bounds of that size and drawn once
// on the cairo rasteriser.
#include <cstdint>
#include <string>
#include <vector>

#include "host/factory/factory_library.h"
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
    std::string path;                 // the PNG file
};

struct ViewPngResult {
    int32_t width = 0, height = 0;  // of the file written
    DrawLog log;                    // every drawing call of the draw
};

// Throws std::runtime_error when the GUI cannot be created, a value is
// refused (no such pin) or the file cannot be written.
ViewPngResult renderViewPng(const FactoryLibrary& library, const ViewPngRequest& request);

}  // namespace standin

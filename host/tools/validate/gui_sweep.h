#pragma once
// The validator's sweep of one GUI object (REG_GUI or REG_GUI_GFX) through
// the stand-in's GUI adapter (host/factory_gui/): created and destroyed
// twice, then one object with its host echoing what it sends, driven in a
// random (seeded) order: pin values of every kind to every pin index
// (floats, ints, bools, texts, blobs and frames, sane and hostile, from the
// validator's generator; delivered with and without the update), size
// proposals and bounds (tiny, huge, negative, NaN, infinite), draws on a
// recording context, and pointer calls anywhere (NaN and huge points too).
// It fails on a crash (the child process), an exception, a GUI that echoes
// without end, and drawing objects or host references the GUI still holds
// after it is destroyed.
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/module_driver.h"
#include "host/factory/factory_library.h"

namespace standin {

// Appends what it finds (each with its step) to `findings`; stops at the first.
void sweepGui(const FactoryLibrary& library, const OfferedModule& module, uint32_t seed, int32_t steps,
              std::vector<std::string>& findings);

}  // namespace standin

#pragma once
// Registration of the GUI classes with the factory, as load-time initialisers
// of each class's own source file (as QSM_REGISTER_DSP_MODULE does for DSP
// classes).
#include "plugin_framework/gui/mp_gui_base.h"
#include "plugin_framework/gui/mp_gui_gfx_base.h"
#include "plugin_framework/registry/mp_factory.h"

// The create functions: one new object carrying one reference, as the host's
// IMpUnknown (the primary interface).
template <class Gui>
gmpi::IMpUnknown* instantiateGui() {
    return static_cast<gmpi::IMpUserInterface*>(new Gui());
}
template <class Gui>
gmpi::IMpUnknown* instantiateGfx() {
    return static_cast<gmpi::IMpUserInterface2B*>(new Gui());
}

#define QSM_REGISTER_GUI_MODULE(GuiClass, moduleId) \
    static const int32_t qsmGuiRegistration_##GuiClass = \
        registerModuleClass(gmpi::REG_GUI, moduleId, &instantiateGui<GuiClass>)

#define QSM_REGISTER_GFX_MODULE(GuiClass, moduleId) \
    static const int32_t qsmGfxRegistration_##GuiClass = \
        registerModuleClass(gmpi::REG_GUI_GFX, moduleId, &instantiateGfx<GuiClass>)

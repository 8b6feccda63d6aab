/*
 * Extends the window-owning GUI base with a reference to the host's second windows GUI interface.
 * It is taken in attachHost after the base's own interfaces and released in the destructor, and
 * lifetime runs on this class's own count, which starts at 1.
 */
#include "plugin_framework/gui/se_gui_windows_gfx_base.h"

#include <stdexcept>
#include <utility>

SeGuiWindowsGfxBase::~SeGuiWindowsGfxBase() {
    if (windowsGuiHost2) std::exchange(windowsGuiHost2, nullptr)->release();
}

int32_t SeGuiWindowsGfxBase::release() {
    const int32_t count = --refCount;
    if (count == 0) delete this;
    return count;
}

int32_t SeGuiWindowsGfxBase::attachHost(gmpi::IMpUnknown* host) {
    MpGuiWindowsGfxBase::attachHost(host);  // throws without the earlier interfaces
    if (windowsGuiHost2) std::exchange(windowsGuiHost2, nullptr)->release();
    const int32_t result = host->queryInterface(SE_IID_WINDOWS_GUI_HOST2, reinterpret_cast<void**>(&windowsGuiHost2));
    if (!windowsGuiHost2) throw std::runtime_error("host Interfaces not supported");
    return result;
}

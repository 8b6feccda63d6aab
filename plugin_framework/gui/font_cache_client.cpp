/*
 * Looks up cached text styles for this object by casting it to the MpGuiGfxBase it is mixed into
 * and passing that part's two hosts; a failed cast yields an empty style or a null category.
 */
#include "plugin_framework/gui/font_cache_client.h"

#include "plugin_framework/gui/mp_gui_gfx_base.h"

InterfaceRef<gmpi_gui::ITextStyle> FontCacheClient::textStyleFor(const std::string& styleName) {
    auto* gui = dynamic_cast<gmpi_gui::MpGuiGfxBase*>(this);
    if (!gui) return {};
    return lookupTextStyle(gui->guiHostInterface(), gui->viewHostInterface(), styleName);
}

const FontCategory* FontCacheClient::styleCategoryFor(const std::string& styleName) {
    auto* gui = dynamic_cast<gmpi_gui::MpGuiGfxBase*>(this);
    if (!gui) return nullptr;
    const FontCategory* category = nullptr;
    lookupTextStyle(gui->guiHostInterface(), gui->viewHostInterface(), styleName, &category);
    return category;
}

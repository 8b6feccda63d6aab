#pragma once
// A mixin of the graphics GUI classes: counted in with the text style cache
// while it lives, so that the cached text styles die with the last graphics
// GUI. Its lookups find the object's hosts through its MpGuiGfxBase part.
#include <string>

#include "plugin_framework/gui/text_style_cache.h"

class FontCacheClient {
public:
    FontCacheClient() { TextStyleCache::instance().addClient(); }
    FontCacheClient(const FontCacheClient&) = delete;
    FontCacheClient& operator=(const FontCacheClient&) = delete;
    virtual ~FontCacheClient() { TextStyleCache::instance().releaseClient(); }

    // Empty when this object is not a graphics GUI or has no hosts.
    InterfaceRef<gmpi_gui::ITextStyle> textStyleFor(const std::string& styleName);
    // The category the style was built from (valid until the cache drops its
    // entries), or null.
    const FontCategory* styleCategoryFor(const std::string& styleName);
};

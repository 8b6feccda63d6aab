#pragma once
// The process-wide text style cache of the graphics GUIs: text styles of the
// host's drawing factory, by style name, built from the font categories of
// the style sheet the host locates for ("global", "ImageMeta"). Sheets are
// read once and kept until unload; the cached text styles are dropped when
// the last FontCacheClient goes.
#include <list>
#include <string>

#include "plugin_framework/gui/style_sheet.h"
#include "plugin_framework/wire/gui_host2.h"
#include "plugin_framework/wire/interface_ref.h"
#include "plugin_framework/wire/view_host.h"

struct CachedTextStyle {
    gmpi_gui::IDrawFactory* factory = nullptr;  // a key only: no reference held
    std::string locator;
    std::string styleName;
    InterfaceRef<gmpi_gui::ITextStyle> textStyle;  // one owned reference
    FontCategory category;                          // the copy the style was built from
};

class TextStyleCache {
public:
    // The one cache, built on first use (thread-safe) and destroyed at unload.
    static TextStyleCache& instance();

    // The text style for styleName under the host's current style sheet. When
    // categoryOut is given it receives the entry's category (or null when the
    // style was not cached). Empty when either host is null or the view host
    // gives no factory.
    InterfaceRef<gmpi_gui::ITextStyle> textStyleFor(gmpi::IGuiHost2* guiHost, gmpi_gui::IViewHost* viewHost,
                                                    const std::string& styleName,
                                                    const FontCategory** categoryOut = nullptr);
    bool contains(gmpi::IGuiHost2* guiHost, gmpi_gui::IViewHost* viewHost, const std::string& styleName);
    // Caches a text style built from category (no alignment applied).
    InterfaceRef<gmpi_gui::ITextStyle> addTextStyle(gmpi::IGuiHost2* guiHost, gmpi_gui::IViewHost* viewHost,
                                                    const std::string& styleName, const FontCategory& category);

    void addClient() { ++clientCount_; }
    // One client fewer; at 0 every entry is dropped (style sheets stay).
    void releaseClient();

    int32_t clients() const { return clientCount_; }
    const std::list<CachedTextStyle>& cachedEntries() const { return entries_; }
    const std::list<StyleSheet>& sheets() const { return styleSheets_; }

private:
    TextStyleCache() = default;
    ~TextStyleCache() = default;
    TextStyleCache(const TextStyleCache&) = delete;
    TextStyleCache& operator=(const TextStyleCache&) = delete;

    static std::string currentLocator(gmpi::IGuiHost2* guiHost);
    CachedTextStyle* find(gmpi_gui::IDrawFactory* factory, const std::string& locator, const std::string& styleName);

    std::list<CachedTextStyle> entries_;   // stable storage: category pointers stay valid
    std::list<StyleSheet> styleSheets_;
    int32_t clientCount_ = 0;
};

// TextStyleCache::instance().textStyleFor(...).
InterfaceRef<gmpi_gui::ITextStyle> lookupTextStyle(gmpi::IGuiHost2* guiHost, gmpi_gui::IViewHost* viewHost,
                                                   const std::string& styleName,
                                                   const FontCategory** categoryOut = nullptr);

// The font weight of a category's flags: bold 700, light 300, none or both 400.
int32_t fontWeightFor(int32_t flags);

/*
 * Keeps the process-wide cache of text styles. A lookup reads the host's current sheet locator and
 * looks for an entry keyed by draw factory, locator and style name. On a miss it loads or reuses
 * the parsed sheet for that locator, builds the style from the named category, sets its alignment
 * and stores it with a copy of the category. Client counting decides when the entries are dropped,
 * and the sheets outlive that.
 */
#include "plugin_framework/gui/text_style_cache.h"

#include "plugin_framework/gui/draw_target_ref.h"
#include "plugin_framework/gui/mp_string.h"
#include "plugin_framework/wire/resource_stream.h"

using gmpi_gui::IDrawFactory;
using gmpi_gui::ITextStyle;

namespace {

InterfaceRef<IDrawFactory> fetchFactory(gmpi_gui::IViewHost* viewHost) {
    InterfaceRef<IDrawFactory> factory;
    if (viewHost) viewHost->fetchDrawFactory(factory.putTyped());
    return factory;
}

InterfaceRef<ITextStyle> styleFromCategory(const InterfaceRef<IDrawFactory>& factory, const FontCategory& c) {
    // Parsed categories always have a family, but a category passed to addTextStyle may have none.
    const char* family = c.families.empty() ? "Verdana" : c.families.front().c_str();
    const int32_t style = (c.flags & FontCategory::FLAG_ITALIC_STYLE) ? 1 : 0;
    return gmpi_gui::makeTextStyleRef(factory, static_cast<float>(c.fontSize), family, fontWeightFor(c.flags), style,
                                      gmpi_gui::FONT_STRETCH_NORMAL);
}

}  // namespace

int32_t fontWeightFor(int32_t flags) {
    // Only one of the two flags alone picks a weight; when font-weight lines leave both set, the
    // weight is normal.
    const int32_t w = flags & (FontCategory::FLAG_BOLD | FontCategory::FLAG_LIGHT);
    if (w == FontCategory::FLAG_BOLD) return gmpi_gui::FONT_WEIGHT_BOLD;
    if (w == FontCategory::FLAG_LIGHT) return gmpi_gui::FONT_WEIGHT_LIGHT;
    return gmpi_gui::FONT_WEIGHT_NORMAL;
}

TextStyleCache& TextStyleCache::instance() {
    static TextStyleCache cache;  // one-time construction is thread-safe; destroyed at unload
    return cache;
}

void TextStyleCache::releaseClient() {
    // Extra releases clamp the count at 0 rather than going negative; clearing destroys every
    // cached entry together with its text style.
    if (--clientCount_ <= 0) {
        clientCount_ = 0;
        entries_.clear();
    }
}

std::string TextStyleCache::currentLocator(gmpi::IGuiHost2* guiHost) {
    gmpi_sdk::MpString locator;
    // Called on every lookup, so a host that switches its sheet gets new entries under the new
    // locator while the old ones stay.
    guiHost->lookupResourceLocator("global", "ImageMeta", &locator);
    return locator.str();
}

CachedTextStyle* TextStyleCache::find(IDrawFactory* factory, const std::string& locator,
                                      const std::string& styleName) {
    // The factory is compared by address only, and the first matching entry wins.
    for (CachedTextStyle& e : entries_)
        if (e.factory == factory && e.locator == locator && e.styleName == styleName) return &e;
    return nullptr;
}

InterfaceRef<ITextStyle> TextStyleCache::textStyleFor(gmpi::IGuiHost2* guiHost, gmpi_gui::IViewHost* viewHost,
                                                      const std::string& styleName, const FontCategory** categoryOut) {
    if (categoryOut) *categoryOut = nullptr;
    if (!guiHost || !viewHost) return {};
    const InterfaceRef<IDrawFactory> factory = fetchFactory(viewHost);
    if (!factory) return {};
    const std::string locator = currentLocator(guiHost);

    // A hit returns the cached style without reading any sheet.
    if (CachedTextStyle* hit = find(factory.get(), locator, styleName)) {
        if (categoryOut) *categoryOut = &hit->category;
        return hit->textStyle.share();
    }

    StyleSheet* sheet = nullptr;
    for (StyleSheet& s : styleSheets_)
        if (s.locator == locator) {
            sheet = &s;
            break;
        }
    // A sheet is loaded once per locator and kept even when it parses empty, in which case every
    // name resolves to the default category.
    if (!sheet) {
        gmpi::IMpUnknown* stream = nullptr;
        guiHost->openResourceStream(locator.c_str(), &stream);
        // In this case categoryOut stays null and no sheet is stored, so the next call asks the
        // host for the stream again.
        if (!stream)  // the fixed fallback, not cached
            return gmpi_gui::makeTextStyleRef(factory, 12.0f, "Sans Serif", gmpi_gui::FONT_WEIGHT_NORMAL, 0,
                                              gmpi_gui::FONT_STRETCH_NORMAL);
        styleSheets_.emplace_back();
        sheet = &styleSheets_.back();
        sheet->locator = locator;
        sheet->parse(static_cast<gmpi::IResourceStream*>(stream));  // releases the stream
    }

    const FontCategory& category = sheet->categoryFor(styleName);
    InterfaceRef<ITextStyle> textStyle = styleFromCategory(factory, category);
    if (textStyle) {
        // Centred wins when both alignment flags are set.
        const int32_t align = (category.flags & FontCategory::FLAG_CENTRED) ? gmpi_gui::TEXT_ALIGN_CENTRE
                              : (category.flags & FontCategory::FLAG_RIGHT) ? gmpi_gui::TEXT_ALIGN_RIGHT
                                                                            : gmpi_gui::TEXT_ALIGN_LEFT;
        textStyle->alignHorizontally(align);
    }
    entries_.push_back(CachedTextStyle{factory.get(), locator, styleName, textStyle.share(), category});
    // The pointer refers to the entry's own copy, which the list keeps in place until
    // releaseClient clears the entries.
    if (categoryOut) *categoryOut = &entries_.back().category;
    return textStyle;
}

bool TextStyleCache::contains(gmpi::IGuiHost2* guiHost, gmpi_gui::IViewHost* viewHost, const std::string& styleName) {
    if (!guiHost || !viewHost) return false;
    const InterfaceRef<IDrawFactory> factory = fetchFactory(viewHost);
    if (!factory) return false;
    // This only looks up: no sheet is read and no style is built.
    return find(factory.get(), currentLocator(guiHost), styleName) != nullptr;
}

InterfaceRef<ITextStyle> TextStyleCache::addTextStyle(gmpi::IGuiHost2* guiHost, gmpi_gui::IViewHost* viewHost,
                                                      const std::string& styleName, const FontCategory& category) {
    if (!guiHost || !viewHost) return {};
    const InterfaceRef<IDrawFactory> factory = fetchFactory(viewHost);
    if (!factory) return {};
    InterfaceRef<ITextStyle> textStyle = styleFromCategory(factory, category);
    // There is no check for an existing entry, so if the key is already cached, find keeps
    // returning the earlier one.
    entries_.push_back(CachedTextStyle{factory.get(), currentLocator(guiHost), styleName, textStyle.share(), category});
    return textStyle;
}

InterfaceRef<ITextStyle> lookupTextStyle(gmpi::IGuiHost2* guiHost, gmpi_gui::IViewHost* viewHost,
                                         const std::string& styleName, const FontCategory** categoryOut) {
    return TextStyleCache::instance().textStyleFor(guiHost, viewHost, styleName, categoryOut);
}

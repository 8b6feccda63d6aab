/*
 * Loads a plug-in library, calls its MP_GetFactory entry and queries the result for the factory
 * interface. At whichever step fails it throws std::runtime_error naming the quoted path.
 * hasModule() probes the factory by creating a detached object. The free functions convert between
 * UTF-8 and UTF-16 one code point at a time, putting U+FFFD where input cannot be decoded.
 */
#include "host/factory/factory_library.h"

#include <stdexcept>

#include "host/core/quoted_text.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

FactoryLibrary::FactoryLibrary(const std::string& path) : library_(std::make_unique<SharedLibrary>(path)) {
    entry_ = reinterpret_cast<GetFactoryFn>(library_->symbol("MP_GetFactory"));
    if (!entry_) throw std::runtime_error(quoted(path) + " does not export MP_GetFactory");
    gmpi::IMpUnknown* unknown = nullptr;
    // A non-OK result and a null object both count as failure.
    if (entry_(reinterpret_cast<void**>(&unknown)) != gmpi::RC_OK || !unknown)
        throw std::runtime_error(quoted(path) + ": MP_GetFactory failed");
    void* factory = nullptr;
    if (unknown->queryInterface(gmpi::MP_IID_FACTORY2, &factory) != gmpi::RC_OK || !factory)
        throw std::runtime_error(quoted(path) + ": the factory does not answer the factory interface");
    factory_ = static_cast<gmpi::IMpFactory2*>(factory);
}

bool FactoryLibrary::hasModule(const std::u16string& id, int32_t subtype) const {
    gmpi::IMpUnknown* object = nullptr;
    // Only an RC_OK result with a non-null object counts, and the object is released straight
    // away, so nothing is kept.
    if (factory_->createDetached(wire(id), subtype, &object) != gmpi::RC_OK || !object) return false;
    object->release();
    return true;
}

std::u16string toUtf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t cp = 0;
        int extra = 0;
        // The lead byte decides the length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three and
        // 11110xxx four; anything else becomes U+FFFD and consumes one byte.
        if (c < 0x80) { cp = c; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; extra = 1; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; extra = 2; }
        else if ((c >> 3) == 30) { cp = c & 0x07; extra = 3; }
        else { cp = 0xFFFD; }
        ++i;
        for (int k = 0; k < extra; ++k, ++i) {
            // On a missing or non-10xxxxxx continuation byte, the code point becomes U+FFFD and i
            // is not advanced, so that byte is read again as a lead byte.
            if (i >= text.size() || (static_cast<unsigned char>(text[i]) >> 6) != 2) { cp = 0xFFFD; break; }
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        }
        // Example: U+1F600 leaves 0xF600 after the subtraction, which gives the pair 0xD83D,
        // 0xDE00.
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp));
        }
    }
    return out;
}

std::string toUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // A high surrogate joins a following low one into one code point, so 0xD83D, 0xDE00 gives
        // back U+1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) out += static_cast<char>(cp);
        else if (cp < 0x800) { out += static_cast<char>(0xC0 | (cp >> 6)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
        else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace standin

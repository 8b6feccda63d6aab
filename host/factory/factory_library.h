#pragma once
// A spectral-pack library loaded through its only export, MP_GetFactory.
#include <memory>
#include <string>

#include "host/core/shared_library.h"
#include "plugin_framework/wire/imp_factory.h"

namespace standin {

using GetFactoryFn = int32_t(MP_STDCALL*)(void** out);

class FactoryLibrary {
public:
    // Loads the library and asks it for its factory; throws std::runtime_error
    // when the export is missing or the call fails.
    explicit FactoryLibrary(const std::string& path);

    gmpi::IMpFactory2* factory() const { return factory_; }
    GetFactoryFn entry() const { return entry_; }
    const std::string& path() const { return library_->path(); }
    const std::string& requestedPath() const { return library_->requestedPath(); }
    void* symbol(const char* name) const { return library_->symbol(name); }

    // Creates a detached object of (id, subtype); null when unsupported.
    bool hasModule(const std::u16string& id, int32_t subtype) const;

private:
    std::unique_ptr<SharedLibrary> library_;
    GetFactoryFn entry_ = nullptr;
    gmpi::IMpFactory2* factory_ = nullptr;
};

// UTF-8 <-> UTF-16 for module ids and text pins.
std::u16string toUtf16(const std::string& text);
std::string toUtf8(const std::u16string& text);
inline const WChar16* wire(const std::u16string& text) { return reinterpret_cast<const WChar16*>(text.c_str()); }

}  // namespace standin

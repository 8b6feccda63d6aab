#pragma once
// The module registry and the factory: the one object that creates module
// objects for the host by (subtype, module id). The registry is filled while
// the library loads and is read-only afterwards, so creation needs no lock.
#include <map>
#include <utility>

#include "plugin_framework/wire/imp_factory.h"

// A module class's create function: one new object carrying one reference.
using CreateFn = gmpi::IMpUnknown* (*)();

class MpFactory final : public gmpi::IMpFactory2 {
public:
    // The process-wide factory, created with an empty registry on first use.
    static MpFactory* instance();

    // Inserts (subtype, id) -> create only when the key is absent.
    void registerClass(const WChar16* id, int32_t subtype, CreateFn create);

    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override;
    int32_t MP_STDCALL addRef() override { return 1; }   // the factory counts nothing
    int32_t MP_STDCALL release() override { return 1; }  // and is never destroyed by the host
    int32_t MP_STDCALL createAttached(const WChar16* id, int32_t subtype, gmpi::IMpUnknown* host,
                                      gmpi::IMpUnknown** out) override;
    int32_t MP_STDCALL describeBuild(int32_t* sdkVersion, int32_t capacity, WChar16* text) override;
    int32_t MP_STDCALL createDetached(const WChar16* id, int32_t subtype, gmpi::IMpUnknown** out) override;

    static constexpr int32_t FACTORY_SDK_VERSION = 30800;

    // Calls visit(subtype, id) for every registered class, in key order.
    template <class Visit>
    void forEachClass(Visit visit) const {
        for (const auto& entry : registry_) visit(entry.first.first, entry.first.second.c_str());
    }

private:
    MpFactory() = default;
    ~MpFactory() = default;
    friend void destroyFactoryAtExit();

    CreateFn lookup(const WChar16* id, int32_t subtype) const;

    std::map<std::pair<int32_t, WString16>, CreateFn> registry_;
};

// Registers one module class; called once per registration row, each call a
// load-time initialiser of its own. Always returns 0.
int32_t registerModuleClass(int32_t subtype, const WChar16* id, CreateFn create);

// The exit handler that frees the factory when the library unloads.
void destroyFactoryAtExit();

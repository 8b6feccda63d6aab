/*
 * Loads each plug-in library once into a map keyed by path, choosing the family by probing its
 * exported symbols. It answers module listings, family checks and driver creation from that cache.
 * Entries are never erased, so references that load returns stay valid. create hands DSP drivers
 * the pin list gathered at load.
 */
#include "host/tools/common/module_catalog.h"

#include <stdexcept>

#include "host/core/quoted_text.h"
#include "host/core/shared_library.h"
#include "host/factory/dsp_driver.h"
#include "host/factory/registered_modules.h"
#include "host/opcode/opcode_driver.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

ModuleCatalog::Loaded& ModuleCatalog::load(const std::string& path) {
    auto found = loaded_.find(path);
    if (found != loaded_.end()) return found->second;
    Loaded entry;
    bool factory = false, classic = false;
    {
        // The probe lives only in this block; the family's own loader then opens the file again.
        SharedLibrary probe(path);
        factory = probe.symbol("MP_GetFactory") != nullptr;
        classic = probe.symbol("getModuleProperties") != nullptr;
    }
    // A library that exports both symbols is taken as a factory library.
    if (factory) {
        entry.factory = std::make_unique<FactoryLibrary>(path);
        for (const RegisteredModule& m : listRegisteredModules(*entry.factory)) {
            // Only DSP classes get pin lists, each pin with no default.
            if (m.subtype != gmpi::REG_DSP) continue;
            // operator[] creates the list even for a DSP class that registers no pins.
            std::vector<PinDescription>& pins = entry.registeredPins[m.id];
            for (const RegisteredPin& p : m.pins) {
                PinDescription d;
                d.index = p.index;
                d.direction = p.direction;
                d.datatype = p.datatype;
                d.hasDefault = false;
                pins.push_back(d);
            }
        }
    } else if (classic) {
        entry.classic = ClassicLibrary::load(path);
    } else {
        // Throwing before the emplace leaves a refused path uncached, so it is probed again on the
        // next call.
        throw std::runtime_error(quoted(path) +
                                 " is no plug-in library (neither MP_GetFactory nor getModuleProperties)");
    }
    return loaded_.emplace(path, std::move(entry)).first->second;
}

std::vector<OfferedModule> ModuleCatalog::modules(const std::string& libraryPath) {
    Loaded& lib = load(libraryPath);
    std::vector<OfferedModule> out;
    if (lib.factory) {
        for (const RegisteredModule& m : listRegisteredModules(*lib.factory))
            out.push_back({libraryPath, "factory", m.id, m.subtype});
    } else {
        ClassicLibrary::Identity identity;
        if (!lib.classic->identity(&identity))
            throw std::runtime_error(quoted(libraryPath) + ": getModuleProperties(0) gives nothing");
        // A classic library offers exactly one module, listed with subtype 0.
        out.push_back({libraryPath, "opcode", identity.moduleId, 0});
    }
    return out;
}

bool ModuleCatalog::driven(const OfferedModule& module) {
    return module.family == "opcode" || (module.family == "factory" && module.subtype == gmpi::REG_DSP);
}

bool ModuleCatalog::isGui(const OfferedModule& module) {
    return module.family == "factory" && (module.subtype == gmpi::REG_GUI || module.subtype == gmpi::REG_GUI_GFX);
}

const FactoryLibrary& ModuleCatalog::factory(const std::string& libraryPath) {
    Loaded& lib = load(libraryPath);
    if (!lib.factory) throw std::runtime_error(quoted(libraryPath) + " is no spectral-pack library");
    return *lib.factory;
}

std::unique_ptr<ModuleDriver> ModuleCatalog::create(const OfferedModule& module, DriverOptions options) {
    Loaded& lib = load(module.library);
    // A classic library gets an opcode driver for any module, without the driven check.
    if (lib.classic) return std::make_unique<OpcodeDriver>(lib.classic, options);
    if (!driven(module)) throw std::runtime_error("no adapter drives subtype " + std::to_string(module.subtype));
    // An id with no registered DSP pins gets an empty list, created here by operator[].
    return std::make_unique<DspDriver>(*lib.factory, module.id, module.subtype, options, lib.registeredPins[module.id]);
}

}  // namespace standin

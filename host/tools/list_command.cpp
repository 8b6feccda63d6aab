/*
 * Prints what a plug-in library file offers. The file is first opened as a spectral pack, and each
 * module description the pack can create is listed with its pins. If the pack cannot be opened,
 * the file is loaded as a classic library instead, and its identity and the pins of one created
 * module are printed.
 */
#include "host/tools/list_command.h"

#include <algorithm>
#include <stdexcept>

#include "host/core/pin_types.h"
#include "host/core/quoted_text.h"
#include "host/factory/factory_library.h"
#include "host/factory/module_description.h"
#include "host/opcode/module_host.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

namespace {

using standin::datatypeName;
using standin::directionName;

// Returns false only when the file does not open as a FactoryLibrary, so the caller can try the
// classic loader; once the pack is open, every listed module is printed.
bool listSpectral(const std::string& path, std::ostream& out) {
    std::unique_ptr<standin::FactoryLibrary> library;
    try {
        library = std::make_unique<standin::FactoryLibrary>(path);
    } catch (const std::exception&) {
        return false;
    }
    auto descriptions = standin::allModuleDescriptions();
    // Sorted by id and then by subtype, so the listing comes out in the same order every time.
    std::sort(descriptions.begin(), descriptions.end(),
              [](auto* a, auto* b) { return a->id != b->id ? a->id < b->id : a->subtype < b->subtype; });
    int count = 0;
    for (const standin::ModuleDescription* d : descriptions) {
        // Only descriptions the pack itself registers are printed; the count covers just those.
        if (!library->hasModule(standin::toUtf16(d->id), d->subtype)) continue;
        ++count;
        // A subtype other than REG_DSP is tagged "(GUI)".
        out << d->id << (d->subtype == gmpi::REG_DSP ? "" : " (GUI)") << "\n";
        for (const auto& p : d->pins) {
            out << "  " << p.index << " " << directionName(p.direction) << " " << datatypeName(p.datatype) << " "
                << quoted(p.name);
            if (!p.defaultValue.empty()) out << " = " << p.defaultValue;
            out << "\n";
        }
    }
    out << count << " modules in " << quoted(path) << "\n";
    return true;
}

}  // namespace

void listLibrary(const std::string& path, std::ostream& out) {
    // The classic error reports only the classic loader's failure; the spectral attempt's
    // exception is dropped.
    if (listSpectral(path, out)) return;

    std::shared_ptr<standin::ClassicLibrary> library;
    try {
        library = standin::ClassicLibrary::load(path);
    } catch (const std::exception& e) {
        throw std::runtime_error(quoted(path) + " is neither a spectral pack nor a classic library: " + e.what());
    }
    standin::ClassicLibrary::Identity id;
    if (!library->identity(&id)) throw std::runtime_error("classic library " + quoted(path) + " gives no identity");
    out << id.moduleId << " (classic, interface " << id.frameworkVersion << ")\n";
    out << "  name: " << id.displayName << "\n";
    out << "  about: " << id.aboutText << "\n";
    standin::ModuleHost host(library);
    // If the module cannot be created, the identity lines stay printed and no pins follow.
    if (!host.create()) return;
    host.describePins();
    for (int p = 0; p < host.pinCount(); ++p) {
        const auto& d = host.pin(p);
        out << "  " << p << " " << directionName(d.direction) << " " << datatypeName(d.datatype) << " "
            << quoted(d.name);
        if (d.hasDefault) out << " = " << d.defaultValue;
        if (d.hasListText) out << " [" << d.listText << "]";
        out << "\n";
    }
}

}  // namespace standin

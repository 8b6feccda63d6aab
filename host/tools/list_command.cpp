#include "host/tools/list_command.h"

#include <algorithm>

#include "host/factory/factory_library.h"
#include "host/factory/module_description.h"
#include "host/opcode/opcode_host.h"
#include "host/tools/patch_file.h"

namespace qsmhost {

namespace {

const char* datatypeName(int datatype) {
    switch (datatype) {
        case 0: return "list";
        case 1: return "text";
        case 4: return "bool";
        case 5: return "audio";
        case 6: return "float";
        case 8: return "int";
        case 10: return "blob";
        default: return "?";
    }
}

const char* directionName(int direction) { return direction == 1 ? "out" : direction == 3 ? "setting" : "in"; }

bool listSpectral(const std::string& path, std::ostream& out) {
    std::unique_ptr<standin::FactoryLibrary> library;
    try {
        library = std::make_unique<standin::FactoryLibrary>(path);
    } catch (const std::exception&) {
        return false;
    }
    auto descriptions = standin::allModuleDescriptions();
    std::sort(descriptions.begin(), descriptions.end(),
              [](auto* a, auto* b) { return a->id != b->id ? a->id < b->id : a->subtype < b->subtype; });
    int count = 0;
    for (const standin::ModuleDescription* d : descriptions) {
        if (!library->hasModule(standin::toUtf16(d->id), d->subtype)) continue;
        ++count;
        out << d->id << (d->subtype == 0 ? "" : " (GUI)") << "\n";
        for (const auto& p : d->pins) {
            out << "  " << p.index << " " << directionName(p.direction) << " " << datatypeName(p.datatype) << " \""
                << p.name << "\"";
            if (!p.defaultValue.empty()) out << " = " << p.defaultValue;
            out << "\n";
        }
    }
    out << count << " modules in " << path << "\n";
    return true;
}

}  // namespace

void listLibrary(const std::string& path, std::ostream& out) {
    if (listSpectral(path, out)) return;

    std::string error;
    auto library = qsm::opcode::ClassicLibrary::load(path, &error);
    if (!library) throw PatchError("\"" + path + "\" is neither a spectral pack nor a classic library: " + error);
    qsm::opcode::ClassicLibrary::Identity id;
    if (!library->identity(&id)) throw PatchError("classic library \"" + path + "\" gives no identity");
    out << id.module_id << " (classic, interface " << id.framework_version << ")\n";
    out << "  name: " << id.display_name << "\n";
    out << "  about: " << id.about_text << "\n";
    qsm::opcode::ModuleHost host(library);
    if (!host.create()) return;
    host.describePins();
    for (int p = 0; p < host.pinCount(); ++p) {
        const auto& d = host.pin(p);
        out << "  " << p << " " << directionName(d.direction) << " " << datatypeName(d.datatype) << " \"" << d.label
            << "\"";
        if (d.has_default) out << " = " << d.default_text;
        if (d.has_extra) out << " [" << d.extra_text << "]";
        out << "\n";
    }
}

}  // namespace qsmhost

/*
 * Reads a library's own list of its registered classes and pins through an exported C listing
 * function, and compares a module description against that list. The listing function takes two
 * callbacks and a context pointer. Each class it announces appends a RegisteredModule, and each
 * pin that follows is added to the last class announced, so pins must come after their class. When
 * the loaded library lacks the export but stands in for another path, the listing is read from the
 * requested path and each class in it is confirmed by the loaded library.
 */
#include "host/factory/registered_modules.h"

#include <stdexcept>

#include "host/core/quoted_text.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

namespace {

using ClassVisitor = void (*)(void* context, int32_t subtype, const WChar16* id);
using PinVisitor = void (*)(void* context, int32_t index, int32_t direction, int32_t datatype);
using ListFn = int32_t (*)(ClassVisitor, PinVisitor, void*);

// The context is the vector being filled; the UTF-16 id is stored as UTF-8.
void onClass(void* context, int32_t subtype, const WChar16* id) {
    auto& modules = *static_cast<std::vector<RegisteredModule>*>(context);
    RegisteredModule module;
    module.subtype = subtype;
    module.id = toUtf8(reinterpret_cast<const char16_t*>(id));
    modules.push_back(std::move(module));
}

void onPin(void* context, int32_t index, int32_t direction, int32_t datatype) {
    auto& modules = *static_cast<std::vector<RegisteredModule>*>(context);
    // A pin reported before any class has no owner and is dropped.
    if (!modules.empty()) modules.back().pins.push_back({index, direction, datatype});
}

}  // namespace

namespace {

template <class Library>
std::vector<RegisteredModule> listingOf(const Library& library) {
    auto list = reinterpret_cast<ListFn>(library.symbol("QSM_ListRegisteredModules"));
    if (!list) throw std::runtime_error(quoted(library.path()) + " does not export QSM_ListRegisteredModules");
    std::vector<RegisteredModule> modules;
    // Any result other than RC_OK throws and discards everything listed so far.
    if (list(&onClass, &onPin, &modules) != gmpi::RC_OK)
        throw std::runtime_error(quoted(library.path()) + ": a registered DSP class could not be created");
    return modules;
}

}  // namespace

std::vector<RegisteredModule> listRegisteredModules(const FactoryLibrary& library) {
    // The library's own listing is used when it exports one, or when it was loaded from the path
    // asked for; in the second case listingOf throws for the missing export.
    if (library.symbol("QSM_ListRegisteredModules") || library.requestedPath() == library.path())
        return listingOf(library);
    // A Windows build loaded in place of the Linux library asked for exports
    // only MP_GetFactory: the listing is the Linux build's, made from the same
    // sources, and every class in it must be one the DLL's own factory creates.
    std::vector<RegisteredModule> modules = listingOf(SharedLibrary(library.requestedPath(), SharedLibrary::Build::AsNamed));
    // Each class must be one the loaded library creates, matched by UTF-16 id and subtype; the
    // first miss throws.
    for (const RegisteredModule& m : modules)
        if (!library.hasModule(toUtf16(m.id), m.subtype))
            throw std::runtime_error(quoted(library.path()) + " does not create " + quoted(m.id) + " (subtype " +
                                     std::to_string(m.subtype) + "), which its Linux build lists");
    return modules;
}

// Compares both ways: each registered pin is looked up in the description by index, then each
// described pin is searched for among the registered ones. For example, a registered pin 3 with
// another datatype yields one text, and a described pin 7 that is not registered yields another.
std::vector<std::string> descriptionMismatches(const ModuleDescription& description,
                                               const RegisteredModule& registered) {
    std::vector<std::string> out;
    const std::string where = description.id + " pin ";
    for (const RegisteredPin& pin : registered.pins) {
        const PinDescription* described = description.pin(pin.index);
        if (!described) {
            out.push_back(where + std::to_string(pin.index) + ": registered but not described");
            // A pin missing from the description has nothing to compare its direction and datatype
            // with.
            continue;
        }
        if (described->direction != pin.direction)
            out.push_back(where + std::to_string(pin.index) + ": direction " + std::to_string(described->direction) +
                          ", registered " + std::to_string(pin.direction));
        if (described->datatype != pin.datatype)
            out.push_back(where + std::to_string(pin.index) + ": datatype " + std::to_string(described->datatype) +
                          ", registered " + std::to_string(pin.datatype));
    }
    for (const PinDescription& described : description.pins) {
        bool found = false;
        // found stays true once set, so any matching index is enough.
        for (const RegisteredPin& pin : registered.pins) found = found || pin.index == described.index;
        if (!found) out.push_back(where + std::to_string(described.index) + ": described but not registered");
    }
    return out;
}

}  // namespace standin

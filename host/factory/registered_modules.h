#pragma once
// What a spectral-pack library registers, read through the listing that only
// the Linux builds export (QSM_ListRegisteredModules): every (subtype, id)
// and, for DSP classes, each pin as the class registers it. The stand-in's
// module descriptions are checked against it. A Windows build that stands in
// for a Linux library (the 32-bit host's win32 runs) is listed by that Linux
// build, each class confirmed by the DLL's own factory.
#include <cstdint>
#include <string>
#include <vector>

#include "host/factory/factory_library.h"
#include "host/factory/module_description.h"

namespace standin {

struct RegisteredPin {
    int32_t index = 0;
    int32_t direction = 0;
    int32_t datatype = 0;
};

struct RegisteredModule {
    int32_t subtype = 0;
    std::string id;
    std::vector<RegisteredPin> pins;  // DSP classes only, in index order
};

// Throws std::runtime_error when the library has no listing, a DSP class
// could not be created and walked, or a Windows build does not create a class
// its Linux build lists.
std::vector<RegisteredModule> listRegisteredModules(const FactoryLibrary& library);

// Where a description differs from what its class registers: a pin missing on
// either side, or another direction or datatype. One text per difference;
// empty when they agree.
std::vector<std::string> descriptionMismatches(const ModuleDescription& description,
                                               const RegisteredModule& registered);

}  // namespace standin

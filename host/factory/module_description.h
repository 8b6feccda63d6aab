#pragma once
// What the stand-in host knows of each spectral module: its pins by index,
// direction, datatype and default value, as the real host's module
// descriptions give them. Each module adds its own description in
// host/factory/modules/<ModuleId>.cpp with QSM_DESCRIBE_MODULE.
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/pin_description.h"

namespace standin {

struct ModuleDescription {
    std::string id;
    int32_t subtype = 0;  // gmpi::REG_DSP ...
    std::vector<PinDescription> pins;

    const PinDescription* pin(int32_t index) const;
    const PinDescription* pinNamed(const std::string& name) const;
    // The index of the pin of that name; throws std::invalid_argument naming
    // the module and the pin when there is none.
    int32_t indexOf(const std::string& name) const;
};

// Returns true; called from a load-time initialiser of each description file.
bool registerModuleDescription(ModuleDescription description);
const ModuleDescription* findModuleDescription(const std::string& id, int32_t subtype = 0);
std::vector<const ModuleDescription*> allModuleDescriptions();

// The bytes an input pin's value travels as: float/int/list 4 bytes, bool
// 1 byte, text UTF-16 without terminator, blob empty. Numbers are the host
// core's strict reading of the text (host/core/value_text.h). Throws
// std::invalid_argument for text that is not a value of the datatype.
std::vector<uint8_t> encodePinValue(int32_t datatype, const std::string& text);

}  // namespace standin

#define QSM_DESCRIBE_MODULE_CONCAT2(a, b) a##b
#define QSM_DESCRIBE_MODULE_CONCAT(a, b) QSM_DESCRIBE_MODULE_CONCAT2(a, b)
#define QSM_DESCRIBE_MODULE(...)                                                                       \
    static const bool QSM_DESCRIBE_MODULE_CONCAT(qsmDescription_, __LINE__) =                          \
        ::standin::registerModuleDescription(::standin::ModuleDescription __VA_ARGS__)

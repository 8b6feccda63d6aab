#pragma once
// A pin of a spectral module named by its index or by its name ("Spectrum
// In"): what the stand-in's DspInstance, Patch and GuiInstance calls take. A
// name is looked up in the module's description (ModuleDescription::indexOf),
// so a caller that names its pins meets a moved or renamed pin in one place,
// with an error naming the module and the pin.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/core/quoted_text.h"
#include "host/factory/module_description.h"

namespace standin {

class PinKey {
public:
    PinKey(int32_t index) : index_(index) {}
    PinKey(const char* name) : name_(name) {}
    PinKey(std::string name) : name_(std::move(name)) {}

    // The index; a name is looked up in `description` (of the module `id`).
    // Throws std::invalid_argument when there is no such pin or no description.
    int32_t resolve(const ModuleDescription* description, const std::string& id) const {
        if (name_.empty()) return index_;
        if (!description)
            throw std::invalid_argument("module " + quoted(id) + " has no description to find pin " + quoted(name_) +
                                        " in");
        return description->indexOf(name_);
    }

private:
    int32_t index_ = -1;
    std::string name_;
};

}  // namespace standin

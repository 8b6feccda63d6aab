/*
 * Keeps every registered ModuleDescription in one map keyed by (subtype, id), encodes pin values
 * as the bytes a pin receives, and checks at compile time that datatype and direction numbers
 * match the host core's. The map is a function-local static, so it is built on first use. That
 * means registrations made from load-time initialisers in other files find it ready.
 */
#include "host/factory/module_description.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include "host/core/pin_types.h"
#include "host/core/quoted_text.h"
#include "host/factory/factory_library.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

// Compilation stops here if the two numbering schemes differ, so values pass between them without
// translation.
static_assert(gmpi::DT_CHOICE == datatype::List && gmpi::DT_STRING == datatype::Text && gmpi::DT_BYTE == datatype::Bool &&
                  gmpi::DT_FSAMPLE == datatype::Audio && gmpi::DT_REAL32 == datatype::Float &&
                  gmpi::DT_WORD32 == datatype::Int && gmpi::DT_RAWDATA == datatype::Blob,
              "the factory interface numbers datatypes as the host core does");
static_assert(gmpi::DR_INPUT == direction::In && gmpi::DR_OUT == direction::Out, "pin directions");

namespace {
std::map<std::pair<int32_t, std::string>, ModuleDescription>& descriptions() {
    // Built on the first call; map nodes never move, so returned pointers stay valid while entries
    // are added.
    static std::map<std::pair<int32_t, std::string>, ModuleDescription> table;
    return table;
}

template <class T>
std::vector<uint8_t> bytesOf(T v) {
    std::vector<uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &v, sizeof(T));
    return out;
}
}  // namespace

const PinDescription* ModuleDescription::pin(int32_t index) const {
    // A linear scan in which the first pin with that index wins; it returns null when there is
    // none.
    for (auto& p : pins)
        if (p.index == index) return &p;
    return nullptr;
}

const PinDescription* ModuleDescription::pinNamed(const std::string& name) const {
    for (auto& p : pins)
        if (p.name == name) return &p;
    return nullptr;
}

int32_t ModuleDescription::indexOf(const std::string& name) const {
    if (const PinDescription* p = pinNamed(name)) return p->index;
    throw std::invalid_argument("module " + quoted(id) + " has no pin " + quoted(name));
}

bool registerModuleDescription(ModuleDescription description) {
    auto key = std::make_pair(description.subtype, description.id);
    // A second description with the same id and subtype replaces the first one.
    descriptions()[key] = std::move(description);
    return true;
}

const ModuleDescription* findModuleDescription(const std::string& id, int32_t subtype) {
    auto found = descriptions().find(std::make_pair(subtype, id));
    return found == descriptions().end() ? nullptr : &found->second;
}

std::vector<const ModuleDescription*> allModuleDescriptions() {
    std::vector<const ModuleDescription*> out;
    for (auto& entry : descriptions()) out.push_back(&entry.second);
    return out;
}

std::vector<uint8_t> encodePinValue(int32_t datatype, const std::string& text) {
    // Text and blobs travel as they are; numbers are the host core's strict
    // reading of the text, encoded as the datatype's bytes.
    if (datatype == gmpi::DT_STRING) {
        const std::u16string wide = toUtf16(text);
        std::vector<uint8_t> out(wide.size() * 2);
        // Two bytes per UTF-16 unit; empty text gives an empty vector and skips the memcpy.
        if (!wide.empty()) std::memcpy(out.data(), wide.data(), out.size());
        return out;
    }
    // Blob pins always start empty, whatever the text says.
    if (datatype == gmpi::DT_RAWDATA) return {};
    const std::optional<double> v = readValueText(datatype, text, ValueTextReading::Strict);
    if (!v) throw std::invalid_argument(quoted(text) + " is not a value for this pin");
    switch (datatype) {
        case gmpi::DT_FSAMPLE:
        case gmpi::DT_REAL32: return bytesOf(static_cast<float>(*v));
        // Any nonzero reading becomes 1, and zero becomes 0.
        case gmpi::DT_BYTE: return {static_cast<uint8_t>(*v != 0.0 ? 1 : 0)};
        // List and int values go through static_cast to int32_t, so "2" becomes the four native
        // bytes of 2.
        default: return bytesOf(static_cast<int32_t>(*v));  // DT_CHOICE, DT_WORD32
    }
}

}  // namespace standin

/*
 * Builds and wires the modules of a patch in the PatchModel. create() loads a driver for each
 * module definition in order, and resolve(), classic(), name() and setValues() take each node
 * index to equal the module's position in definition_.modules. Spectral modules all come from one
 * pack library found once; each classic module comes from a library of its own. resolve() turns a
 * module name and a pin (by name or decimal index) into an Endpoint, and setValues() and connect()
 * both go through it, so they need create() to have run first.
 */
#include "host/tools/patchrun/patch_modules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/core/pin_types.h"
#include "host/core/quoted_text.h"
#include "host/core/value_text.h"
#include "host/factory/dsp_driver.h"
#include "host/factory/module_description.h"
#include "host/tools/common/library_paths.h"
#include "plugin_framework/wire/result_codes.h"

namespace standin {

namespace {

constexpr int32_t kAudio = datatype::Audio;
constexpr int32_t kIn = direction::In, kOut = direction::Out;

// A pin text of one to five decimal digits is read as an index, so "12" looks up index 12 while
// "gain" looks up a name; the length cap keeps std::stoi within int.
bool isIndex(const std::string& s) {
    return !s.empty() && s.size() < 6 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Renders a JSON value as the text encodePinValue reads: booleans as true or false, strings as
// they stand, numbers for float and audio pins in %.9g form. Other pins need a whole number within
// int32, so 3.0 gives "3" while 2.5 or 3e9 is refused.
std::string valueText(const nlohmann::json& v, int type, const std::string& where) {
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_string()) return v.get<std::string>();
    const double d = v.get<double>();
    if (type == datatype::Float || type == kAudio) {
        char text[40];
        // Nine significant digits are enough to carry a float's value without loss.
        std::snprintf(text, sizeof text, "%.9g", d);
        return text;
    }
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        throw PatchError("value of " + where + " must be a whole number");
    return std::to_string(static_cast<long long>(d));
}

}  // namespace

PatchModules::PatchModules(const PatchDefinition& definition, ModuleCatalog& catalog,
                           const std::vector<std::string>& libraryDirs, PatchModel& model)
    : definition_(definition), catalog_(catalog), libraryDirs_(libraryDirs), model_(model) {}

void PatchModules::create(const DriverOptions& options) {
    for (const ModuleDefinition& m : definition_.modules) {
        OfferedModule offered;
        if (!m.classic) {
            // The pack is searched for once and its path reused for every later spectral module;
            // an empty result means no library directory held it.
            if (packPath_.empty()) {
                packPath_ = resolveLibrary(spectralLibraryName(), libraryDirs_);
                if (packPath_.empty()) throw PatchError(std::string("cannot find the spectral library ") + spectralLibraryName());
            }
            const FactoryLibrary* pack = nullptr;
            try {
                // A load failure becomes a PatchError carrying the catalog's message.
                pack = &catalog_.factory(packPath_);
            } catch (const std::exception& e) {
                throw PatchError(std::string("cannot load the spectral library: ") + e.what());
            }
            // An id must be known both to the host's module descriptions and to the loaded pack as
            // a DSP module.
            if (!findModuleDescription(m.id) || !pack->hasModule(toUtf16(m.id), gmpi::REG_DSP))
                throw PatchError("unknown module id " + quoted(m.id) + " (module " + quoted(m.name) + ")");
            offered = {packPath_, "factory", m.id, gmpi::REG_DSP};
        } else {
            const std::string path = resolveLibrary(m.id, libraryDirs_);
            if (path.empty())
                throw PatchError("cannot find classic library " + quoted(m.id) + " (module " + quoted(m.name) + ")");
            std::vector<OfferedModule> offers;
            try {
                offers = catalog_.modules(path);
            } catch (const std::exception& e) {
                throw PatchError("cannot load classic library " + quoted(m.id) + ": " + e.what());
            }
            // A classic library must offer exactly one module, of the opcode family; anything else
            // at that path is refused as a spectral pack.
            if (offers.size() != 1 || offers[0].family != "opcode")
                throw PatchError("cannot load classic library " + quoted(m.id) + ": " + quoted(path) +
                                 " is a spectral pack");
            offered = offers[0];
        }
        std::unique_ptr<ModuleDriver> driver;
        try {
            driver = catalog_.create(offered, options);
        } catch (const std::exception& e) {
            // A classic library's error text is dropped in favour of a fixed message; a spectral
            // module's keeps e.what().
            if (m.classic) throw PatchError("classic library " + quoted(m.id) + " did not start its module");
            throw PatchError("module " + quoted(m.name) + ": " + e.what());
        }
        // A long run keeps only the last block's records of what a module sent.
        if (auto* dsp = dynamic_cast<DspDriver*>(driver.get())) dsp->keepRecords(false);
        // A duplicate module name overwrites the earlier entry, so resolve finds only the later
        // module.
        nodeByName_[m.name] = model_.add(std::move(driver));
    }
}

Endpoint PatchModules::resolve(const PinRef& ref, int direction) const {
    auto found = nodeByName_.find(ref.module);
    if (found == nodeByName_.end())
        throw PatchError("unknown module " + quoted(ref.module) + " in pin " + quoted(ref.text()));
    Endpoint e;
    e.node = found->second;
    // The node index doubles as the index into definition_.modules, which relies on create()
    // adding modules in that order.
    const ModuleDefinition& m = definition_.modules[static_cast<size_t>(e.node)];
    const std::string unknown = "unknown pin " + quoted(ref.pin) + " of module " + quoted(ref.module);
    const auto& pins = model_.module(e.node).pins();
    const bool byIndex = isIndex(ref.pin);
    const int index = byIndex ? std::stoi(ref.pin) : -1;
    const auto pin = std::find_if(pins.begin(), pins.end(), [&](const PinDescription& p) {
        // A pin with a negative index never matches, by name or by index, since isIndex admits
        // only digits.
        return byIndex ? p.index == index : p.name == ref.pin && p.index >= 0;
    });
    // A spectral module's id is added to the message.
    if (pin == pins.end()) throw PatchError(unknown + (m.classic ? "" : " (" + quoted(m.id) + ")"));
    e.pin = pin->index;
    // A classic setting takes values as an input does.
    e.direction = pin->direction == kOut ? kOut : kIn;
    e.datatype = pin->datatype;
    // A negative direction skips the check, so resolve(ref, -1) accepts either.
    if (direction >= 0 && e.direction != direction)
        throw PatchError("pin " + quoted(ref.text()) + " is not an " + (direction == kOut ? "output" : "input"));
    return e;
}

void PatchModules::setValues(int32_t block) {
    for (size_t i = 0; i < definition_.modules.size(); ++i) {
        const ModuleDefinition& m = definition_.modules[i];
        ModuleDriver& module = model_.module(static_cast<int>(i));
        for (const auto& [pinText, value] : m.values) {
            const Endpoint e = resolve({m.name, pinText}, kIn);
            const std::string where = "pin " + quoted(m.name + "." + pinText);
            if (e.datatype == kAudio) {
                // An audio input held at a sample value (until something is wired to it).
                if (!value.is_number()) throw PatchError("value of " + where + " must be a number");
                // The buffer is filled once, here, for block samples, so audio(e.pin) must hold at
                // least that many.
                std::fill_n(module.audio(e.pin), block, static_cast<float>(value.get<double>()));
                continue;
            }
            if (!m.classic) {
                // A spectral pin takes the value's text encoded as its datatype's bytes.
                try {
                    // encodePinValue's invalid_argument, for a text the datatype cannot take,
                    // becomes a PatchError naming the pin.
                    module.setBlob(e.pin, encodePinValue(e.datatype, valueText(value, e.datatype, where)));
                } catch (const std::invalid_argument&) {
                    throw PatchError("bad value for " + where);
                }
                continue;
            }
            // A classic pin takes a number, or the value of the list entry a text names.
            double number = 0.0;
            if (value.is_string()) {
                // The pin is looked up again for its list text; resolve has just found a pin with
                // this index, so the search ends on it.
                const PinDescription& pin = *std::find_if(module.pins().begin(), module.pins().end(),
                                                          [&](const PinDescription& p) { return p.index == e.pin; });
                const std::optional<int> entry = listEntryValue(pin.listText, value.get<std::string>());
                // A text is accepted only on a List pin whose list text names it: a text that
                // listEntryValue maps to 2 sets the pin to 2.0.
                if (pin.datatype != datatype::List || !entry) throw PatchError("bad value for " + where);
                number = *entry;
            } else {
                // A boolean becomes 1.0 or 0.0; a number passes as it is.
                number = value.is_boolean() ? (value.get<bool>() ? 1.0 : 0.0) : value.get<double>();
            }
            module.setNumber(e.pin, number);
        }
    }
}

void PatchModules::connect() {
    for (const ConnectionDefinition& c : definition_.connections) {
        const std::string what = "connection " + quoted(c.from.text()) + " -> " + quoted(c.to.text());
        const Endpoint from = resolve(c.from, kOut);
        const Endpoint to = resolve(c.to, kIn);
        // Only the source pin's datatype is checked: a wire touching a classic module at either
        // end must start at an audio pin.
        if ((classic(from.node) || classic(to.node)) && from.datatype != kAudio)
            throw PatchError(what + ": only audio pins connect to or from classic modules");
        try {
            // The model's invalid_argument is reported with the connection's text.
            model_.connect(from.node, from.pin, to.node, to.pin);
        } catch (const std::invalid_argument& e) {
            throw PatchError(what + ": " + e.what());
        }
    }
}

}  // namespace standin

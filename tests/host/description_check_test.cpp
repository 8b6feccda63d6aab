// Every stand-in module description agrees with what its class registers in
// the built library (pin index, direction, datatype), and every registered
// DSP class has a description. The library answers through its Linux-only
// listing, so a module added later is covered without a hand-kept list.
#include <gtest/gtest.h>

#include <set>

#include "host/core/built_libraries.h"
#include "host/factory/registered_modules.h"
#include "plugin_framework/wire/result_codes.h"

namespace {

using namespace gmpi;
using standin::ModuleDescription;
using standin::RegisteredModule;

const std::vector<RegisteredModule>& registered() {
    static standin::FactoryLibrary library(standin::builtLibrary("QuorinSpectralModules"));
    static const std::vector<RegisteredModule> modules = standin::listRegisteredModules(library);
    return modules;
}

const RegisteredModule* findRegistered(const std::string& id, int32_t subtype) {
    for (const RegisteredModule& m : registered())
        if (m.id == id && m.subtype == subtype) return &m;
    return nullptr;
}

TEST(ModuleDescriptions, TheListingShowsRegisteredClassesWithTheirPins) {
    // Independent of the descriptions: Audio2FFT takes audio on pin 0 and
    // sends a blob; an id that no class registers is not listed.
    const RegisteredModule* analysis = findRegistered("Audio2FFT", REG_DSP);
    ASSERT_NE(analysis, nullptr);
    ASSERT_FALSE(analysis->pins.empty());
    EXPECT_EQ(analysis->pins[0].index, 0);
    EXPECT_EQ(analysis->pins[0].direction, DR_INPUT);
    EXPECT_EQ(analysis->pins[0].datatype, DT_FSAMPLE);
    bool sendsBlob = false;
    for (const auto& pin : analysis->pins) sendsBlob = sendsBlob || (pin.direction == DR_OUT && pin.datatype == DT_RAWDATA);
    EXPECT_TRUE(sendsBlob);
    EXPECT_EQ(findRegistered("NoSuchModule", REG_DSP), nullptr);
    for (size_t i = 1; i < analysis->pins.size(); ++i) EXPECT_LT(analysis->pins[i - 1].index, analysis->pins[i].index);
}

TEST(ModuleDescriptions, EveryDescriptionMatchesItsRegisteredPins) {
    const auto descriptions = standin::allModuleDescriptions();
    ASSERT_FALSE(descriptions.empty());
    for (const ModuleDescription* description : descriptions) {
        const RegisteredModule* module = findRegistered(description->id, description->subtype);
        if (!module) {
            ADD_FAILURE() << description->id << " is described but the library does not register it";
            continue;
        }
        // The listing walks the pins of DSP classes only; a GUI class's
        // description is checked for its registration.
        if (description->subtype != REG_DSP) continue;
        for (const std::string& mismatch : standin::descriptionMismatches(*description, *module))
            ADD_FAILURE() << mismatch;
    }
}

TEST(ModuleDescriptions, EveryRegisteredDspClassIsDescribed) {
    int dspClasses = 0;
    for (const RegisteredModule& module : registered()) {
        if (module.subtype != REG_DSP) continue;
        ++dspClasses;
        EXPECT_NE(standin::findModuleDescription(module.id, REG_DSP), nullptr)
            << module.id << " is registered but has no description in host/factory/modules/";
    }
    EXPECT_GT(dspClasses, 0);
}

TEST(ModuleDescriptions, TheCheckReportsEachKindOfDifference) {
    const RegisteredModule* module = findRegistered("Audio2FFT", REG_DSP);
    const ModuleDescription* original = standin::findModuleDescription("Audio2FFT", REG_DSP);
    ASSERT_NE(module, nullptr);
    ASSERT_NE(original, nullptr);
    ASSERT_GE(original->pins.size(), 2u);
    struct Case {
        const char* name;
        void (*tamper)(ModuleDescription&);
        const char* expected;
    } cases[] = {
        {"direction", [](ModuleDescription& d) { d.pins[0].direction = DR_OUT; }, "direction"},
        {"datatype", [](ModuleDescription& d) { d.pins[0].datatype = DT_REAL32; }, "datatype"},
        {"missing", [](ModuleDescription& d) { d.pins.erase(d.pins.begin()); }, "registered but not described"},
        {"extra", [](ModuleDescription& d) { d.pins.push_back({99, DR_INPUT, DT_REAL32, "Extra", "0"}); },
         "described but not registered"},
    };
    for (const Case& c : cases) {
        ModuleDescription tampered = *original;
        c.tamper(tampered);
        const auto mismatches = standin::descriptionMismatches(tampered, *module);
        ASSERT_EQ(mismatches.size(), 1u) << c.name;
        EXPECT_NE(mismatches[0].find(c.expected), std::string::npos) << c.name << ": " << mismatches[0];
    }
}

}  // namespace

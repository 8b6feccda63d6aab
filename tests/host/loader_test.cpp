// Both plug-in families load through one loader with one error style: a
// std::runtime_error naming the path, whether the file is missing or it is a
// library of the other family.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "host/core/built_libraries.h"
#include "host/factory/factory_library.h"
#include "host/opcode/classic_library.h"

namespace {

struct LoadCase {
    const char* name;
    std::function<void(const std::string&)> load;
    const char* path;
    const char* reason;
};

TEST(Loader, EveryFailureIsARuntimeErrorNamingThePath) {
    const auto factory = [](const std::string& p) { standin::FactoryLibrary library(p); };
    const auto classic = [](const std::string& p) { standin::ClassicLibrary::load(p); };
    // Each loader is given a path that does not exist and a built library of the other family; a
    // missing file must give "cannot load", and a wrong-family library its own reason text.
    const LoadCase cases[] = {
        {"factory, no file", factory, "/nonexistent/QuorinSpectralModules.so", "cannot load"},
        {"classic, no file", classic, "/nonexistent/grist8.so", "cannot load"},
        {"factory, a classic library", factory, standin::builtLibrary("Plim-wavemodifier"), "MP_GetFactory"},
        {"classic, the spectral pack", classic, standin::builtLibrary("QuorinSpectralModules"), "getModuleProperties"},
    };
    for (const LoadCase& c : cases) {
        // If load returns, ADD_FAILURE records a non-fatal failure and the loop goes on to the
        // next case; an exception that is not a std::runtime_error escapes and fails the whole
        // test.
        try {
            c.load(c.path);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // The message must contain the path exactly as it was passed, checked apart from the
            // reason.
            EXPECT_NE(what.find(c.path), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << c.name << ": " << what;
        }
    }
}

// Each loader accepts a library of its own family: the factory is non-null, and the classic
// library's identity reports its module id.
TEST(Loader, EachFamilyLoadsItsOwnLibrary) {
    standin::FactoryLibrary pack(standin::builtLibrary("QuorinSpectralModules"));
    EXPECT_NE(pack.factory(), nullptr);
    auto plim = standin::ClassicLibrary::load(standin::builtLibrary("Plim-wavemodifier"));
    standin::ClassicLibrary::Identity identity;
    ASSERT_TRUE(plim->identity(&identity));
    EXPECT_EQ(identity.moduleId, "Plim-wavemodifier");
}

}  // namespace

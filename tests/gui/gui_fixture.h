/*
 * Loads the probe library once per process through a function-local static and reads its trace and
 * cache-state text through exported C functions. SetUp clears the trace, so each test's expected
 * trace starts empty.
 */
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/core/built_libraries.h"
#include "host/factory_gui/gui_instance.h"
#include "plugin_framework/wire/result_codes.h"
#include "tests/gui/gui_probe.h"

namespace guiprobe {

class GuiProbeTest : public ::testing::Test {
protected:
    // The probe library; in the win32.* run of the 32-bit build its Windows
    // DLL, built from the same sources.
    static standin::FactoryLibrary& library() {
#if defined(QSM_GUIPROBE_DLL)
        // With QSM_WIN32_DLL_DIR set, the Windows DLL path is loaded; otherwise the build's own
        // GuiProbe library is.
        static standin::FactoryLibrary lib(std::getenv("QSM_WIN32_DLL_DIR") ? QSM_GUIPROBE_DLL
                                                                            : standin::builtLibrary("GuiProbe"));
#else
        static standin::FactoryLibrary lib(standin::builtLibrary("GuiProbe"));
#endif
        return lib;
    }
    // Each probe export returns a pointer into a string the library rewrites later, so the text is
    // copied at once.
    static std::string call(const char* name) {
        using TextFn = const char* (*)();
        return reinterpret_cast<TextFn>(library().symbol(name))();
    }
    std::string trace() const { return call("probe_trace"); }
    std::string cacheState() const { return call("probe_cache_state"); }
    void resetTrace() const {
        using ResetFn = void (*)();
        reinterpret_cast<ResetFn>(library().symbol("probe_reset"))();
    }
    void SetUp() override { resetTrace(); }
};

}  // namespace guiprobe

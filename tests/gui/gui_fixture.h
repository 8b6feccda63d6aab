#pragma once
#include <gtest/gtest.h>

#include <string>

#include "host/core/built_libraries.h"
#include "host/factory_gui/gui_instance.h"
#include "plugin_framework/wire/result_codes.h"
#include "tests/gui/gui_probe.h"

namespace guiprobe {

class GuiProbeTest : public ::testing::Test {
protected:
    static standin::FactoryLibrary& library() {
        static standin::FactoryLibrary lib(standin::builtLibrary("GuiProbe"));
        return lib;
    }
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

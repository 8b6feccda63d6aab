#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/core/built_libraries.h"
#include "host/factory/dsp_instance.h"
#include "plugin_framework/wire/result_codes.h"

namespace probe {

// Pin indexes of the probe module.
enum Pin : int32_t {
    AudioIn = 0, AudioOut = 1, BlobIn = 2, BoolIn = 3, ListIn = 4, Command = 5, FloatIn = 6,
    TextIn = 7, BlobOut = 8, BoolOut = 9, IntOut = 10, FloatOut = 11, WithCallback = 12
};

class ProbeTest : public ::testing::Test {
protected:
    // The probe library; in the win32.* runs of the 32-bit build its Windows
    // DLL, built from the same sources.
    static standin::FactoryLibrary& library() {
#if defined(QSM_FRAMEWORKPROBE_DLL)
        static standin::FactoryLibrary lib(std::getenv("QSM_WIN32_DLL_DIR") ? QSM_FRAMEWORKPROBE_DLL
                                                                            : standin::builtLibrary("FrameworkProbe"));
#else
        static standin::FactoryLibrary lib(standin::builtLibrary("FrameworkProbe"));
#endif
        return lib;
    }
    std::string trace() const {
        using TraceFn = const char* (*)();
        return reinterpret_cast<TraceFn>(library().symbol("probe_trace"))();
    }
    void resetTrace() const {
        using ResetFn = void (*)();
        reinterpret_cast<ResetFn>(library().symbol("probe_reset"))();
    }
    // A probe driven without default values, so traces show only what a test sends.
    std::unique_ptr<standin::DspInstance> makeProbe(standin::DspOptions options = {}) {
        options.sendDefaults = false;
        auto p = std::make_unique<standin::DspInstance>(library(), "Probe", options);
        p->addAudioPin(AudioIn);
        p->addAudioPin(AudioOut);
        resetTrace();
        return p;
    }
};

}  // namespace probe

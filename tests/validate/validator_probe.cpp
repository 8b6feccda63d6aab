// A test-only module library for the validator's own tests: each module has
// one fault of a kind the validator must find, and ProbeClean has none (the
// control, which must pass).
#include <vector>

#include "plugin_framework/dsp/module_registration.h"
#include "plugin_framework/gui/gui_registration.h"
#include "plugin_framework/wire/draw_target.h"

namespace {

// Audio in to audio out, sleeping when its input stops.
class ProbeClean : public MpBase {
public:
    AudioInPin in;
    AudioOutPin out;

    ProbeClean() {
        registerPin(0, &in);
        registerPin(1, &out);
        setProcessFunction(&ProbeClean::process);
    }

    void process(int32_t offset, int32_t count) {
        for (int32_t i = offset; i < offset + count; ++i) out.buffer[i] = in.buffer[i];
    }
};

// Takes a fresh scratch buffer in every process call.
class ProbeAllocates : public MpBase {
public:
    AudioInPin in;
    AudioOutPin out;
    std::vector<float> scratch;

    ProbeAllocates() {
        registerPin(0, &in);
        registerPin(1, &out);
        setProcessFunction(&ProbeAllocates::process);
    }

    void process(int32_t offset, int32_t count) {
        scratch = std::vector<float>(in.buffer + offset, in.buffer + offset + count);
        for (int32_t i = 0; i < count; ++i) out.buffer[offset + i] = scratch[static_cast<size_t>(i)];
    }
};

// Never sleeps, and works far harder on a silent input than on a busy one.
class ProbeCostlySilence : public MpBase {
public:
    AudioInPin in;
    AudioOutPin out;

    ProbeCostlySilence() {
        registerPin(0, &in);
        registerPin(1, &out);
        setProcessFunction(&ProbeCostlySilence::process);
        setSleepMode(false);
    }

    void process(int32_t offset, int32_t count) {
        volatile float sum = 0.0f;
        for (int32_t i = offset; i < offset + count; ++i) {
            if (in.buffer[i] == 0.0f)
                for (int k = 0; k < 40; ++k) sum = sum + 1e-3f;
            out.buffer[i] = in.buffer[i];
        }
    }
};

// Makes a path shape in every draw and never releases it.
class ProbeLeaksDrawing : public gmpi_gui::MpGuiGfxBase {
public:
    int32_t MP_STDCALL draw(gmpi::IMpUnknown* context) override {
        gmpi_gui::IDrawTarget* target = nullptr;
        if (!context || context->queryInterface(gmpi_gui::MP_IID_DRAW_TARGET, reinterpret_cast<void**>(&target)) !=
                            gmpi::RC_OK || !target)
            return gmpi::RC_FAILED;
        gmpi_gui::IDrawFactory* factory = nullptr;
        if (target->fetchFactory(&factory) == gmpi::RC_OK && factory) {
            gmpi_gui::IPathShape* shape = nullptr;
            factory->makePathShape(&shape);  // leaked
            factory->release();
        }
        target->release();
        return gmpi::RC_OK;
    }
};

}  // namespace

QSM_REGISTER_DSP_MODULE(ProbeClean, W16("ProbeClean"));
QSM_REGISTER_DSP_MODULE(ProbeAllocates, W16("ProbeAllocates"));
QSM_REGISTER_DSP_MODULE(ProbeCostlySilence, W16("ProbeCostlySilence"));
QSM_REGISTER_GFX_MODULE(ProbeLeaksDrawing, W16("ProbeLeaksDrawing"));

// A test-only module library that observes the framework from inside: every
// call it sees is appended to a trace the tests read through probe_trace().
#include <stdexcept>
#include <string>

#include "plugin_framework/dsp/module_registration.h"

namespace {
std::string trace;
void log(const std::string& s) { trace += s + ";"; }
}  // namespace

extern "C" MP_EXPORT const char* probe_trace() { return trace.c_str(); }
extern "C" MP_EXPORT void probe_reset() { trace.clear(); }

// Pins ("ProbeDescribed" is the same class with a pin description in the
// stand-in host): 0 audio in, 1 audio out, 2 blob in, 3 bool in, 4 list in, 5 int in
// ("command"), 6 float in, 7 text in, 8 blob out, 9 bool out, 10 int out,
// 11 float out, 12 int in with a callback.
class Probe : public MpBase {
public:
    AudioInPin audioIn;
    AudioOutPin audioOut;
    BlobInPin blobIn;
    BoolInPin boolIn;
    ListInPin listIn;
    IntInPin command;
    FloatInPin floatIn;
    StringInPin textIn;
    BlobOutPin blobOut;
    BoolOutPin boolOut;
    IntOutPin intOut;
    FloatOutPin floatOut;
    IntInPin withCallback;
    bool throwInProcess = false;  // the next process call throws
    bool overrun = false;         // process writes outside the host's buffer

    Probe() {
        registerPin(0, &audioIn);
        registerPin(1, &audioOut);
        registerPin(2, &blobIn);
        registerPin(3, &boolIn);
        registerPin(4, &listIn);
        registerPin(5, &command);
        registerPin(6, &floatIn);
        registerPin(7, &textIn);
        registerPin(8, &blobOut);
        registerPin(9, &boolOut);
        registerPin(10, &intOut);
        registerPin(11, &floatOut);
        registerPin(12, &withCallback, static_cast<PinCallback>(&Probe::onCallback));
        registerPin(12, &intOut);  // a second pin at a taken index is ignored
        setProcessFunction(&Probe::processSamples);
        log("constructed");
    }
    ~Probe() override { log("destroyed"); }

    void onCallback(const gmpi::BlockEvent* e) {
        log("callback@" + std::to_string(e->sampleOffset) + ":" + std::to_string(withCallback.value));
    }

    void processSamples(int32_t offset, int32_t count) {
        log("process(" + std::to_string(offset) + "," + std::to_string(count) + ")");
        if (throwInProcess) {
            throwInProcess = false;
            throw std::runtime_error("probe process failed");
        }
        if (audioOut.buffer)
            for (int32_t i = offset; i < offset + count; ++i)
                audioOut.buffer[i] = audioIn.buffer ? 2.0f * audioIn.buffer[i] : 0.0f;
        if (overrun && audioOut.buffer) {
            audioOut.buffer[offset + count] = 0.0f;  // one sample past the piece
            audioOut.buffer[-1] = 0.0f;              // and one before the buffer
        }
    }

    void processOther(int32_t offset, int32_t count) {
        log("other(" + std::to_string(offset) + "," + std::to_string(count) + ")");
    }

    void pinStreamingChanged(bool streaming) override {
        MpBase::pinStreamingChanged(streaming);
        log(std::string("streaming:") + (streaming ? "1" : "0"));
    }

    void onPinsChanged() override {
        std::string s = "changed@" + std::to_string(currentBlockPosition()) + "[";
        if (blobIn.updated) s += "blob" + std::to_string(blobIn.value.byteCount()) + " ";
        if (boolIn.updated) s += std::string("bool") + (boolIn.value ? "1" : "0") + " ";
        if (listIn.updated) s += "list" + std::to_string(listIn.value) + " ";
        if (command.updated) s += "cmd" + std::to_string(command.value) + " ";
        if (floatIn.updated) s += "float" + std::to_string(floatIn.value) + " ";
        if (textIn.updated) s += "text" + std::to_string(textIn.value.size()) + " ";
        if (audioIn.updated) s += "audio ";
        s += "]";
        log(s);
        if (blobIn.updated) {
            blobOut.value = blobIn.value;
            blobOut.transmitValue();
        }
        if (boolIn.updated) {
            boolOut.value = boolIn.value;
            boolOut.transmitValue();
        }
        if (floatIn.updated) {
            floatOut.value = floatIn.value;
            floatOut.transmitValue();
        }
        if (command.updated) runCommand(command.value);
    }

    void runCommand(int32_t c) {
        switch (c) {
            case 1: setSleepMode(true); break;
            case 2: setSleepMode(false); break;
            case 3: audioOut.announceStreaming(true); break;
            case 4: audioOut.announceStreaming(false); break;
            case 5: setProcessFunction(&Probe::processOther); break;
            case 6: intOut.value = 77; intOut.transmitValue(); break;
            case 7: log("sample=" + std::to_string(audioIn.sampleAt(-1))); break;
            case 8: log("rate=" + std::to_string(querySampleRate(-1.0f))); break;
            case 9: throw std::runtime_error("probe command failed");
            case 10: throwInProcess = true; break;
            case 11: overrun = true; break;
            default: break;
        }
    }
};

class ProbeThrows : public MpBase {
public:
    ProbeThrows() { throw std::runtime_error("constructor fails"); }
};

// Its host step fails: the factory must not hand it out.
class ProbeHostThrows : public Probe {
public:
    int32_t MP_STDCALL attachHost(gmpi::IMpUnknown*) override { throw std::runtime_error("no host for me"); }
};

QSM_REGISTER_DSP_MODULE(Probe, W16("Probe"));
QSM_REGISTER_DSP_MODULE(ProbeThrows, W16("ProbeThrows"));
QSM_REGISTER_DSP_MODULE(ProbeHostThrows, W16("ProbeHostThrows"));
// The same class under an id the stand-in host has a pin description for.
static const int32_t probeDescribed = registerModuleClass(gmpi::REG_DSP, W16("ProbeDescribed"), &instantiateDsp<Probe>);
static const int32_t probeSecond = registerModuleClass(gmpi::REG_DSP, W16("Probe"), &instantiateDsp<ProbeThrows>);
static const int32_t probeEmpty = registerModuleClass(gmpi::REG_DSP, W16("ProbeEmpty"), nullptr);

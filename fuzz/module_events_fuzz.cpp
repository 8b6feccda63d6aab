// Feeds arbitrary event lists to every DSP module the spectral pack registers
// (asked of the library), through the stand-in host: values of any size on
// any pin (frames of valid and invalid sizes filled with any bits, NaN and
// infinity included), streaming changes, aux events, send-outputs, unknown
// kinds, pins the module does not have, unsorted lists, out-of-range offsets,
// any block size and sample rate. Some inputs instead call the factory's own
// entry points in any order: creation of every registered (id, subtype) and
// of unknown ones, attached and detached, query-interface, add and release.
// A module must neither crash, leak, nor write outside its host buffers.
// What the modules write to files (Dbg's dumps) goes into a folder of the
// target's own (QSM_DUMP_DIR), emptied after each input and removed at exit.
//
// Built as a libFuzzer target with clang (-DQSM_LIBFUZZER), and otherwise as
// a replay program that runs a fixed number of inputs from a fixed seed,
// which the test suites run under the sanitizers.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/scratch_folder.h"
#include "displays/files/dump_location.h"
#include "host/core/built_libraries.h"
#include "host/factory/dsp_instance.h"
#include "host/factory/registered_modules.h"
#include "plugin_framework/wire/imp_factory.h"
#include "plugin_framework/wire/imp_plugin.h"
#include "plugin_framework/wire/result_codes.h"

namespace {

// The dump folder, named to the modules before the library is loaded.
ScratchFolder& dumpFolder() {
    static ScratchFolder folder("module_events_fuzz");
    static const bool named = setenv(DUMP_DIR_VARIABLE, folder.path().c_str(), 1) == 0;
    if (!named) std::abort();
    return folder;
}

standin::FactoryLibrary& pack() {
    static standin::FactoryLibrary lib(standin::builtLibrary("QuorinSpectralModules"));
    return lib;
}

// Every (id, subtype) the library registers, as its listing gives them: a
// module added later is fuzzed without being named here.
const std::vector<standin::RegisteredModule>& registered() {
    static const std::vector<standin::RegisteredModule> list = standin::listRegisteredModules(pack());
    return list;
}

// The DSP classes among them, each with its pins.
const std::vector<const standin::RegisteredModule*>& modules() {
    static const std::vector<const standin::RegisteredModule*> list = [] {
        std::vector<const standin::RegisteredModule*> out;
        for (const auto& m : registered())
            if (m.subtype == gmpi::REG_DSP) out.push_back(&m);
        return out;
    }();
    return list;
}

// Frame sizes around the valid ones: 7 extra bytes, one byte short, the
// smallest and largest transforms.
const int32_t kFrameSizes[] = {0, 1, 8, 1031, 1032, 1039, 1040, 2056, 2063, 4104, 8200, 16392, 32776, 65544, 65551, 65552};

std::vector<uint8_t> frameBytes(FuzzInput& in, int32_t size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    const uint8_t style = in.byte();
    for (int32_t i = 0; i + 3 < size; i += 4) {
        float v;
        switch (style % 4) {
            case 0: v = float(int8_t(in.byte())) / 16.0f; break;
            case 1: { uint32_t w = in.word(); std::memcpy(&v, &w, 4); break; }  // any bits
            case 2: v = (i / 4) % 3 == 0 ? NAN : ((i / 4) % 3 == 1 ? INFINITY : -1e30f); break;
            default: v = float((i / 4) % 7) - 3.0f; break;
        }
        std::memcpy(&bytes[static_cast<size_t>(i)], &v, 4);
    }
    return bytes;
}

// An event for `pin` (a registered one, or one the module does not have):
// mostly its value, sometimes another kind the hosts send or none knows.
void addEvent(standin::DspInstance& object, FuzzInput& in, const standin::RegisteredPin* pin, int32_t index) {
    const int32_t offset = int32_t(in.byte()) - 16;  // some outside the block
    const uint8_t kind = in.byte();
    if (pin != nullptr && pin->datatype == gmpi::DT_FSAMPLE) {
        if (kind & 2) object.events().add(offset, gmpi::EV_PIN_AUX, index);
        else object.setStreaming(index, kind & 1, offset);
        return;
    }
    switch (kind >> 5) {
        case 0: object.setStreaming(index, kind & 1, offset); return;
        case 1: object.events().sendOutputs(offset); return;
        case 2: {  // aux, or a kind no host sends, with a few bytes
            const uint32_t w = in.word();
            object.events().add(offset, (kind & 1) ? gmpi::EV_PIN_AUX : int32_t(in.word()), index, &w, kind & 4);
            return;
        }
        default: break;
    }
    std::vector<uint8_t> bytes;
    const int datatype = pin != nullptr ? pin->datatype : in.byte() % 16;
    if (datatype == gmpi::DT_RAWDATA) {
        bytes = frameBytes(in, kFrameSizes[kind % (sizeof(kFrameSizes) / sizeof(kFrameSizes[0]))]);
    } else if (datatype == gmpi::DT_STRING) {
        const int len = kind % 64;
        for (int i = 0; i < len; ++i) bytes.push_back(i % 2 ? (kind & 1 ? in.byte() : 0) : in.byte());
    } else {
        const uint32_t w = in.word();
        bytes.resize(kind % 5 == 0 ? 1 : (kind % 7 == 0 ? 0 : 4));
        if (!bytes.empty()) std::memcpy(bytes.data(), &w, bytes.size());
    }
    object.setValue(index, bytes, offset);
}

void runModule(FuzzInput& in, const standin::RegisteredModule& d) {
    standin::DspOptions options;
    options.maxBlockSize = 512;
    options.sampleRate = in.sampleRate();
    options.sleepCountdown = in.byte();
    options.pointAlways = (in.byte() & 1) != 0;
    standin::DspInstance object(pack(), d.id, options);
    // A buffer for every audio pin the class registers, described or not.
    for (const auto& pin : d.pins)
        if (pin.datatype == gmpi::DT_FSAMPLE) object.addAudioPin(pin.index);

    for (int block = 0; block < 8 && in.more(); ++block) {
        const int32_t n = in.byte() % 2 == 0 ? 64 : int32_t(in.byte()) * 2;
        object.events().sortByTime = (in.byte() & 7) != 0;  // now and then a list out of time order
        const int events = in.byte() % 6;
        for (int e = 0; e < events; ++e) {
            const uint8_t pick = in.byte();
            if (!d.pins.empty() && pick < 240) {
                const auto& pin = d.pins[pick % d.pins.size()];
                addEvent(object, in, &pin, pin.index);
            } else {  // a pin index the module does not have: negative, or past its pins
                const int32_t count = int32_t(d.pins.size());
                addEvent(object, in, nullptr, (pick & 4) ? count + pick % 4 : -1 - pick % 4);
            }
        }
        for (const auto& pin : d.pins)
            if (pin.datatype == gmpi::DT_FSAMPLE && pin.direction == gmpi::DR_INPUT) {
                float* buffer = object.audio(pin.index);
                for (int32_t i = 0; i < n; ++i) buffer[i] = float(int8_t(in.byte())) / 64.0f;
            }
        object.run(n);
        if (object.guardViolations() != 0) {
            std::fprintf(stderr, "%s wrote outside its audio buffers\n", d.id.c_str());
            std::abort();
        }
    }
}

// The factory's entry points in the order the input gives: objects created
// attached or detached, of registered or unknown ids and subtypes, asked for
// interfaces, added and released. Every reference taken is given back.
void runFactory(FuzzInput& in) {
    static const gmpi::MpGuid kInterfaces[] = {gmpi::MP_IID_UNKNOWN, gmpi::MP_IID_PLUGIN, gmpi::MP_IID_PLUGIN2,
                                               gmpi::MP_IID_FACTORY, gmpi::MP_IID_FACTORY2};
    gmpi::IMpFactory2* factory = pack().factory();
    standin::AudioHostStub host;
    std::vector<gmpi::IMpUnknown*> held;
    for (int step = 0; step < 16 && in.more(); ++step) {
        const uint8_t op = in.byte();
        gmpi::IMpUnknown* target = held.empty() ? nullptr : held[in.byte() % held.size()];
        switch (op % 6) {
            case 0:
            case 1: {  // create, detached or attached (to a host or to none)
                std::u16string id;
                int32_t subtype = 0;
                const uint8_t which = in.byte();
                if (which < 224) {
                    const auto& m = registered()[which % registered().size()];
                    id = standin::toUtf16(m.id);
                    subtype = (op & 32) ? int32_t(in.byte() % 4) : m.subtype;
                } else {  // an id of any code units, any subtype
                    for (int i = in.byte() % 12; i > 0; --i) id.push_back(char16_t(in.byte() | (in.byte() << 8)));
                    subtype = int32_t(in.word());
                }
                gmpi::IMpUnknown* object = nullptr;
                const int32_t rc = op % 6 == 0 ? factory->createDetached(standin::wire(id), subtype, &object)
                                               : factory->createAttached(standin::wire(id), subtype,
                                                                         (op & 8) ? &host : nullptr, &object);
                if ((rc == gmpi::RC_OK) != (object != nullptr)) {
                    std::fprintf(stderr, "creation result %d disagrees with the object returned\n", int(rc));
                    std::abort();
                }
                if (object != nullptr) {
                    if (held.size() < 4) held.push_back(object);
                    else object->release();
                }
                break;
            }
            case 2: {  // an interface of an object or of the factory, known or not
                gmpi::IMpUnknown* of = target != nullptr && (op & 8) ? target : factory;
                gmpi::MpGuid iid = kInterfaces[in.byte() % 5];
                if (op & 16) iid.data1 ^= in.word();
                void* out = nullptr;
                if (of->queryInterface(iid, &out) == gmpi::RC_OK && out != nullptr)
                    static_cast<gmpi::IMpUnknown*>(out)->release();
                break;
            }
            case 3:  // a reference taken and given back
                if (target != nullptr) {
                    target->addRef();
                    target->release();
                } else {
                    factory->addRef();
                    factory->release();
                }
                break;
            case 4:  // an object attached to a host after its creation
                if (target != nullptr) {
                    void* plugin = nullptr;
                    if (target->queryInterface(gmpi::MP_IID_PLUGIN2, &plugin) == gmpi::RC_OK && plugin != nullptr) {
                        static_cast<gmpi::IMpPlugin2*>(plugin)->attachHost(&host);
                        static_cast<gmpi::IMpPlugin2*>(plugin)->release();
                    }
                }
                break;
            default: {  // the build's description into a buffer of any capacity it holds
                WChar16 text[64];
                int32_t version = 0;
                factory->describeBuild(&version, in.byte() % 65, text);
                break;
            }
        }
    }
    for (gmpi::IMpUnknown* object : held) object->release();
}

void runOne(const uint8_t* data, size_t size) {
    if (modules().empty() || size == 0) return;
    FuzzInput in(data, size);
    const size_t pick = in.byte() % (modules().size() + 1);
    if (pick == modules().size()) runFactory(in);
    else runModule(in, *modules()[pick]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    dumpFolder();
    runOne(data, size);
    dumpFolder().empty();
    return 0;
}

#if !defined(QSM_LIBFUZZER)
// Replay: `module_events_fuzz [count] [seed]` runs pseudo-random inputs.
int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const uint32_t seed = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 20261216u;
    std::mt19937 rng(seed);
    std::vector<uint8_t> input;
    for (int i = 0; i < count; ++i) {
        input.resize(16 + rng() % 2048);
        for (auto& b : input) b = uint8_t(rng());
        input[0] = uint8_t(i);  // visit every module in turn
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%d inputs over %zu modules (seed %u)\n", count, modules().size(), seed);
    // The files the modules wrote, all in the target's own folder (removed
    // at exit): fuzz/run_replay.sh checks where they were.
    std::printf("removed from %s:", dumpFolder().path().c_str());
    for (const std::string& name : dumpFolder().removedNames()) std::printf(" %s", name.c_str());
    std::printf("\n");
    return 0;
}
#endif

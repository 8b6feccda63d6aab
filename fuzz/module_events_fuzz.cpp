// Feeds arbitrary event lists to every spectral module through the stand-in
// host: values of any size on any pin (frames of valid and invalid sizes
// filled with any bits, NaN and infinity included), streaming changes,
// out-of-range offsets and block sizes. A module must neither crash nor
// write outside its host buffers.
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

#include "host/factory/dsp_instance.h"
#include "host/factory/registered_modules.h"
#include "plugin_framework/wire/result_codes.h"

namespace {

standin::FactoryLibrary& pack() {
    static standin::FactoryLibrary lib(QSM_LIB_QUORINSPECTRALMODULES);
    return lib;
}

// Every DSP class the library registers, with its pins, as its listing gives
// them: a module added later is fuzzed without being named here.
const std::vector<standin::RegisteredModule>& modules() {
    static const std::vector<standin::RegisteredModule> list = [] {
        std::vector<standin::RegisteredModule> out;
        for (auto& m : standin::listRegisteredModules(pack()))
            if (m.subtype == gmpi::REG_DSP && !m.pins.empty()) out.push_back(std::move(m));
        return out;
    }();
    return list;
}

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return pos_ < size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= uint32_t(byte()) << (8 * i);
        return w;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Frame sizes around the valid ones: 7 extra bytes, one byte short, the
// smallest and largest transforms.
const int32_t kFrameSizes[] = {0, 1, 8, 1031, 1032, 1039, 1040, 2056, 2063, 4104, 8200, 16392, 32776, 65544, 65551, 65552};

std::vector<uint8_t> frameBytes(Reader& in, int32_t size) {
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

void runOne(const uint8_t* data, size_t size) {
    if (modules().empty() || size == 0) return;
    Reader in(data, size);
    const standin::RegisteredModule* d = &modules()[in.byte() % modules().size()];
    standin::DspOptions options;
    options.maxBlockSize = 512;
    options.sleepCountdown = in.byte();
    options.pointAlways = (in.byte() & 1) != 0;
    standin::DspInstance object(pack(), d->id, options);

    for (int block = 0; block < 8 && in.more(); ++block) {
        const int32_t n = in.byte() % 2 == 0 ? 64 : int32_t(in.byte()) * 2;
        const int events = in.byte() % 6;
        for (int e = 0; e < events; ++e) {
            const auto& pin = d->pins[in.byte() % d->pins.size()];
            const int32_t offset = int32_t(in.byte()) - 16;  // some outside the block
            const uint8_t kind = in.byte();
            if (pin.datatype == gmpi::DT_FSAMPLE) {
                if (pin.direction == gmpi::DR_INPUT) object.setStreaming(pin.index, kind & 1, offset);
                continue;
            }
            std::vector<uint8_t> bytes;
            if (pin.datatype == gmpi::DT_RAWDATA) {
                bytes = frameBytes(in, kFrameSizes[kind % (sizeof(kFrameSizes) / sizeof(kFrameSizes[0]))]);
            } else if (pin.datatype == gmpi::DT_STRING) {
                const int len = kind % 64;
                for (int i = 0; i < len; ++i) bytes.push_back(i % 2 ? 0 : in.byte() % 96 + 32);
            } else {
                uint32_t w = in.word();
                bytes.resize(kind % 5 == 0 ? 1 : 4);
                std::memcpy(bytes.data(), &w, bytes.size());
            }
            object.setValue(pin.index, bytes, offset);
        }
        for (auto& pin : d->pins)
            if (pin.datatype == gmpi::DT_FSAMPLE && pin.direction == gmpi::DR_INPUT) {
                float* buffer = object.audio(pin.index);
                for (int32_t i = 0; i < n; ++i) buffer[i] = float(int8_t(in.byte())) / 64.0f;
            }
        object.run(n);
        if (object.guardViolations() != 0) {
            std::fprintf(stderr, "%s wrote outside its audio buffers\n", d->id.c_str());
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    runOne(data, size);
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
        runOne(input.data(), input.size());
    }
    std::printf("%d inputs over %zu modules (seed %u)\n", count, modules().size(), seed);
    return 0;
}
#endif

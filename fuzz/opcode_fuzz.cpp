// The opcode dispatcher of every classic library through the stand-in host:
// arbitrary requests (sample rates and block sizes of any value, notices,
// unknown opcodes, shutdown), pin values of any bits, input signals and
// timed status events, blocks of any size. A module must neither crash,
// write outside its host buffers nor fail a host-contract check.
//
// Input: byte 0 picks the library, then commands of a few bytes each.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/replay_main.h"
#include "host/core/built_libraries.h"
#include "host/opcode/check_failures.h"
#include "host/opcode/module_host.h"

namespace {

const std::vector<std::shared_ptr<standin::ClassicLibrary>>& libraries() {
    static const std::vector<std::shared_ptr<standin::ClassicLibrary>> list = [] {
        std::vector<std::shared_ptr<standin::ClassicLibrary>> out;
        for (const auto& entry : standin::builtLibraryMap()) {  // every classic library
            // Loaded for good: libFuzzer keeps the coverage counters of
            // every instrumented library it saw, so none may unload.
            dlopen(entry.second.c_str(), RTLD_NOW | RTLD_NODELETE);
            out.push_back(standin::ClassicLibrary::load(entry.second));
        }
        return out;
    }();
    return list;
}

void check(const standin::ModuleHost& host) {
    if (host.guardViolations() != 0) {
        std::fprintf(stderr, "a classic module wrote outside its audio buffers\n");
        std::abort();
    }
    for (const auto& f : standin::takeCheckFailures()) {
        std::fprintf(stderr, "host-contract check failed: %s at %s:%d\n", f.expression.c_str(), f.file.c_str(), f.line);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (libraries().empty() || size == 0) return 0;
    FuzzInput in(data, size);
    standin::ModuleOptions options;
    options.sampleRate = in.sampleRate();
    options.blockSize = 1 + in.byte() % 128;
    options.logCalls = false;
    standin::ModuleHost host(libraries()[in.byte() % libraries().size()], options);
    if (!host.start()) return 0;
    alignas(16) uint8_t scratch[512] = {};
    for (int step = 0; step < 64 && in.more(); ++step) {
        const uint8_t command = in.byte();
        const int pins = host.pinCount();
        const int pin = pins > 0 ? in.byte() % (pins + 2) - 1 : -1;  // one below and one past the pins too
        switch (command % 6) {
            case 0: {  // a request of any opcode; shutdown and a second start-up only rarely
                int opcode = in.byte() % 16;
                if ((opcode == REQ_SHUTDOWN || opcode == REQ_STARTUP) && in.byte() % 8 != 0) opcode = REQ_NOTICE;
                std::memset(scratch, 0, sizeof(scratch));
                host.request(opcode, int(in.word()), int(in.word()), scratch, in.real());
                break;
            }
            case 1:
                if (pin >= 0 && pin < pins) host.setValue(pin, in.real());
                break;
            case 2:
                host.setInputStatus(pin, in.byte() % 4, int(in.byte()) - 8);
                break;
            case 3:
                if (float* b = host.buffer(pin)) {
                    const float v = in.real();
                    for (int i = 0; i < host.blockSize(); ++i) b[i] = (i & 1) ? v : -v;
                }
                break;
            default:
                host.runBlock(1 + in.byte() % host.blockSize());
                check(host);
                break;
        }
    }
    host.runBlock(host.blockSize());
    check(host);
    return 0;
}

#if !defined(QSM_LIBFUZZER)
int main(int argc, char** argv) { return replayMain(argc, argv); }
#endif

// The opcode host's call log entry: one call of a module into the host.
#pragma once

#include <cstdint>

namespace standin {

// One call of a module into the host.
struct HostCall {
    int opcode = 0;
    int index = 0;
    int number = 0;
    std::intptr_t pointer = 0;
    float real = 0.0f;
    std::int64_t clock = 0;  // host sample clock at the call
};

}  // namespace standin

#pragma once
// The validator's silent-tail cost: what a block costs once the input has
// gone silent and the tail has died away (or the module sleeps), against
// what it costs while the input is busy. Measured as the thread's CPU time
// (not the wall clock) at 44100 Hz in blocks of 64, each figure the fastest
// of several tries of many blocks, so another process or a preempted try
// does not count. A silent block may cost at most twice a steady one, plus
// a margin of a quarter microsecond per block for modules so cheap that the
// host's own calls are most of the time. The input goes silent as the host
// says it: zeros, and every audio input stops streaming. The host keeps no
// record of the values the module sends (only the last block's).
#include <cstdint>
#include <string>

#include "host/core/module_driver.h"

namespace standin {

struct TailCost {
    double steadyNs = 0;  // per block, noise in
    double silentNs = 0;  // per block, after the tail
    bool slept = false;   // the module asked to sleep in the silence
    bool tooCostly() const { return silentNs > 2.0 * steadyNs + 250.0; }
    std::string text() const;  // "steady 812 ns, silent 95 ns per block (asleep)"
};

// `tailSeconds` of silence run before the silent figure is taken.
TailCost measureTailCost(ModuleDriver& module, double tailSeconds);

}  // namespace standin

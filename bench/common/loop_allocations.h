// The allocations of a benchmark's timed loop, counted by the stand-in host's
// allocation probe (host/core/allocation_probe.h): those made on the
// benchmark's thread by the modules and the rest of the process path, not
// the stand-in host's own bookkeeping. The program links the probe's
// allocator hook (host_allocation_hooks).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>

#include "host/core/allocation_probe.h"

namespace bench {

class LoopAllocations {
public:
    // Arms the probe; construct it right before the timed loop.
    LoopAllocations() : before_(standin::allocation_probe::count()) { armed_.emplace(); }

    // Disarms the probe and sets the counter "allocs" to the allocations per
    // iteration (an error when no hook feeds the probe).
    void report(benchmark::State& state) {
        armed_.reset();
        if (!standin::allocation_probe::hooked()) {
            state.SkipWithError("no allocator hook feeds the allocation probe");
            return;
        }
        state.counters["allocs"] = benchmark::Counter(static_cast<double>(standin::allocation_probe::count() - before_),
                                                      benchmark::Counter::kAvgIterations);
    }

private:
    int64_t before_;
    std::optional<standin::allocation_probe::Armed> armed_;
};

}  // namespace bench

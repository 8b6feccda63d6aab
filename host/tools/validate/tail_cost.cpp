/*
 * Measures what a 64-sample block costs a module while noise streams in, and again after the input
 * has fallen silent and its tail has run out. The module is warmed up on noise and then timed.
 * Next, each audio input stops streaming and zeros are fed until the tail length passes or the
 * module sleeps. Then it is timed once more. Both timings use perBlock, which keeps the fastest of
 * several tries on this thread's CPU clock.
 */
#include "host/tools/validate/tail_cost.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "host/core/pin_types.h"
#include "host/factory/dsp_driver.h"
#include "host/tools/validate/value_generator.h"

namespace standin {

namespace {

constexpr int32_t kBlock = 64;
constexpr int32_t kTries = 9;
constexpr int32_t kBlocksPerTry = 64;

// Thread CPU time, so time spent in other threads or processes is not counted.
double threadNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Only input audio pins that have a buffer are filled, with kBlock samples of noise in [-0.5, 0.5)
// or with zeros.
void fill(ModuleDriver& m, bool noise, Rng& rng) {
    for (const PinDescription& p : m.pins())
        if (p.datatype == datatype::Audio && p.direction != direction::Out)
            if (float* b = m.audio(p.index))
                for (int32_t i = 0; i < kBlock; ++i) b[i] = noise ? static_cast<float>(rng.unit() - 0.5) : 0.0f;
}

// The fastest try, per block.
double perBlock(ModuleDriver& m, bool noise, Rng& rng) {
    double best = std::numeric_limits<double>::infinity();
    for (int32_t t = 0; t < kTries; ++t) {
        double spent = 0;
        for (int32_t b = 0; b < kBlocksPerTry; ++b) {
            fill(m, noise, rng);  // outside the timing
            const double start = threadNs();
            m.run(kBlock);
            spent += threadNs() - start;
        }
        // The try's mean per block is kept only if it beats the best so far; 9 tries of 64 blocks
        // each give 576 timed runs.
        best = std::min(best, spent / kBlocksPerTry);
    }
    return best;
}

}  // namespace

std::string TailCost::text() const {
    char line[128];
    std::snprintf(line, sizeof line, "steady %.0f ns, silent %.0f ns per block%s", steadyNs, silentNs,
                  slept ? " (asleep)" : "");
    return line;
}

TailCost measureTailCost(ModuleDriver& m, double tailSeconds) {
    // The host keeps no record of what the module sends, as in a patch run:
    // a record of every frame over the whole tail would be the host's cost.
    if (auto* dsp = dynamic_cast<DspDriver*>(&m)) dsp->keepRecords(false);
    Rng rng(1);
    TailCost cost;
    for (const PinDescription& p : m.pins())
        if (p.datatype == datatype::Audio && p.direction != direction::Out) m.setStreaming(p.index, true, 0);
    // Warm-up on noise: 200 untimed blocks let buffers fill and early costs settle.
    for (int32_t b = 0; b < 200; ++b) {
        fill(m, true, rng);
        m.run(kBlock);
    }
    cost.steadyNs = perBlock(m, true, rng);

    for (const PinDescription& p : m.pins())
        if (p.datatype == datatype::Audio && p.direction != direction::Out) m.setStreaming(p.index, false, 0);
    // Tail length in blocks at 44100 Hz, truncated. For example, 3 seconds gives 2067 blocks and
    // 30 seconds gives 20671.
    const int32_t tail = static_cast<int32_t>(tailSeconds * 44100.0 / kBlock);
    // Ends early once the module sleeps, so the silent figure is then the sleeping cost.
    for (int32_t b = 0; b < tail && !m.sleeping(); ++b) {
        fill(m, false, rng);
        m.run(kBlock);
    }
    cost.silentNs = perBlock(m, false, rng);
    // Read after the silent timing, so slept also reflects those 576 silent blocks.
    cost.slept = m.sleeping();
    return cost;
}

}  // namespace standin

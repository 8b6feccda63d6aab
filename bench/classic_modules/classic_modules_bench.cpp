// The classic modules through the stand-in opcode host, 1024-sample blocks
// at 44100 Hz, reported per sample. The host's own work per block (event
// delivery, one process call) is part of every number; "Grist16/static"
// (outputs repeated, no new seed) shows roughly what that costs.
//
// hallow5 runs twice: in its steady state (noise in both channels) and in
// the silent tail after the noise stops, with slow damping so that the
// filter states decay for a long time. The tail must not be slower than the
// steady state: denormal numbers would make it so. At the end a line gives
// tail time / steady time. The granulator and the wave modifier run on
// noise, on silence after noise, and on noise at a denormal level (1e-40),
// which must cost no more than noise.
//
// "TrivialLoop" is the reference: a plain multiply-add over a block in this
// process, without a host, in ns per sample. The counter "allocs" is the
// allocations per block in the timed loop, by the host's allocation probe
// (bench/common/loop_allocations.h; 0 expected: the process path allocates
// nothing after start-up).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/loop_allocations.h"
#include "host/core/built_libraries.h"
#include "host/opcode/module_host.h"

namespace {

using standin::ClassicLibrary;
using standin::ModuleHost;
using standin::ModuleOptions;

constexpr int kBlock = 1024;

std::unique_ptr<ModuleHost> Open(const char* path) {
    ModuleOptions options;
    options.blockSize = kBlock;
    options.logCalls = false;  // the host's own call log would allocate as it grows
    auto host = std::make_unique<ModuleHost>(ClassicLibrary::load(path), options);
    host->start();
    return host;
}

// Every audio input at its default value (non-zero where the default is 0,
// so that gates are open) and streaming.
void StreamDefaults(ModuleHost& host) {
    for (int p = 0; p < host.pinCount(); ++p) {
        const auto& pin = host.pin(p);
        if (pin.datatype != DT_FSAMPLE || pin.direction == DR_OUT) continue;
        const float v = static_cast<float>(standin::defaultValue(pin));
        host.fillInput(p, v == 0.f ? 0.5f : v);
        host.setInputStatus(p, STATUS_STREAMING);
    }
}

void RunBlocks(benchmark::State& state, ModuleHost& host) {
    host.runBlock(kBlock);  // delivers what the set-up queued (status changes)
    bench::LoopAllocations allocations;
    for (auto _ : state) host.runBlock(kBlock);
    allocations.report(state);
    state.SetItemsProcessed(state.iterations() * kBlock);
}

void TrivialLoop(benchmark::State& state) {
    std::vector<float> in(kBlock, 0.25f), out(kBlock);
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) out[size_t(i)] = in[size_t(i)] * 0.5f + 0.125f;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(TrivialLoop);

// Input kinds of the modules with an audio input.
enum InputKind { kNoise = 0, kSilence = 1, kTiny = 2 };

// Fills channel buffers with the input kind (noise at 0.5 or 1e-40, or 0).
void FillInput(ModuleHost& host, std::initializer_list<int> pins, InputKind kind, std::mt19937& random) {
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const float scale = kind == kNoise ? 1.0f : kind == kTiny ? 2e-40f : 0.0f;
    for (int pin : pins) {
        float* in = host.buffer(pin);
        for (int i = 0; i < kBlock; ++i) in[i] = noise(random) * scale;
    }
}

void QuadOscillator(benchmark::State& state) {
    auto host = Open(standin::builtLibrary("TeskQuadOscillator"));
    host->setValue(14, static_cast<double>(state.range(0)));  // "Shape"
    host->setValue(12, static_cast<double>(state.range(1)));  // frequency modulation
    StreamDefaults(*host);
    RunBlocks(state, *host);
}
BENCHMARK(QuadOscillator)->ArgNames({"shape", "fm"})->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}});

void Granulator(benchmark::State& state) {
    auto host = Open(standin::builtLibrary("Zorp_Granulator"));
    host->setValue(14, static_cast<double>(state.range(0)));  // "Grain Pitch"
    StreamDefaults(*host);
    std::mt19937 random(7);
    host->fillInput(1, 0.55f);  // a pitch shift
    const auto kind = static_cast<InputKind>(state.range(1));
    if (kind != kNoise) {
        // A second of noise first, so that grains hold it, then the input kind.
        FillInput(*host, {0}, kNoise, random);
        for (int b = 0; b < 44; ++b) host->runBlock(kBlock);
    }
    FillInput(*host, {0}, kind, random);
    RunBlocks(state, *host);
}
BENCHMARK(Granulator)->ArgNames({"variable", "input"})->ArgsProduct({{0, 1}, {kNoise, kSilence, kTiny}});

// The wave modifier with its thresholds inside the signal's range, so that
// both stages fold.
void WaveModifier(benchmark::State& state) {
    auto host = Open(standin::builtLibrary("Plim-wavemodifier"));
    StreamDefaults(*host);
    std::mt19937 random(9);
    FillInput(*host, {0}, static_cast<InputKind>(state.range(0)), random);
    RunBlocks(state, *host);
}
BENCHMARK(WaveModifier)->ArgName("input")->DenseRange(kNoise, kTiny);

void Zelk7(benchmark::State& state) {
    auto host = Open(standin::builtLibrary("zelk7"));
    StreamDefaults(*host);
    RunBlocks(state, *host);
}
BENCHMARK(Zelk7);

void Grist(benchmark::State& state, const char* path, bool changing) {
    auto host = Open(path);
    StreamDefaults(*host);
    if (changing) {
        float* seed = host->buffer(0);
        for (int i = 0; i < kBlock; ++i) seed[i] = 0.001f * i;  // a new seed every sample
    }
    RunBlocks(state, *host);
}
BENCHMARK_CAPTURE(Grist, Grist16 / changing, standin::builtLibrary("grist16"), true);
BENCHMARK_CAPTURE(Grist, Grist16 / static, standin::builtLibrary("grist16"), false);
BENCHMARK_CAPTURE(Grist, Grist12 / changing, standin::builtLibrary("grist12"), true);
BENCHMARK_CAPTURE(Grist, Grist8 / changing, standin::builtLibrary("grist8"), true);

double g_reverb_ns[2] = {0, 0};  // steady, tail: the fastest repetition of each

// hallow5 with slow damping ("damp" 0.001): in the tail every filter state
// decays by 0.999 per sample, through the range where denormals would live.
void Hallow5(benchmark::State& state) {
    const bool tail = state.range(0) != 0;
    auto host = Open(standin::builtLibrary("hallow5"));
    StreamDefaults(*host);
    host->fillInput(4, 0.001f);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    auto fill_noise = [&] {
        for (int ch = 0; ch < 2; ++ch) {
            float* in = host->buffer(ch);
            for (int i = 0; i < kBlock; ++i) in[i] = noise(random);
        }
    };
    for (int b = 0; b < 100; ++b) {
        fill_noise();
        host->runBlock(kBlock);
    }
    if (tail) {
        host->fillInput(0, 0.f);
        host->fillInput(1, 0.f);
    } else {
        fill_noise();  // the same noise block again and again: the work is the same
    }
    RunBlocks(state, *host);
}
// 300 blocks (7 s) from the moment the input stops cover the whole decay of
// the filter states to zero.
BENCHMARK(Hallow5)->ArgName("tail")->Arg(0)->Arg(1)->Iterations(300)->Repetitions(5)->ReportAggregatesOnly(
    false);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            if (name.rfind("Hallow5/tail:", 0) == 0 && run.run_type == Run::RT_Iteration &&
                run.iterations > 0) {
                const double ns = run.GetAdjustedCPUTime() / kBlock;  // CPU time: other processes on a shared machine only add wall time
                double& best = g_reverb_ns[name.find("tail:1") != std::string::npos ? 1 : 0];
                if (best == 0 || ns < best) best = ns;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (g_reverb_ns[0] > 0 && g_reverb_ns[1] > 0)
        std::printf("hallow5: silent tail %.1f ns/sample, steady %.1f ns/sample, tail / steady = %.2f\n",
                    g_reverb_ns[1], g_reverb_ns[0], g_reverb_ns[1] / g_reverb_ns[0]);
    benchmark::Shutdown();
    return 0;
}

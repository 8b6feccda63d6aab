// Spectral modules through the stand-in host on the built pack, 1024-sample
// blocks at 44.1 kHz. Counters: "realtime" is seconds of audio processed per
// second of run time on one core; "allocs" the allocations per block in the
// timed loop, by the host's allocation probe (bench/common/loop_allocations.h;
// the stand-in patch's own work between the modules included).
//
// - SpFlt at every kernel length beside an FFT convolution of the same
//   length (FFTW r2c/c2r, overlap-add in blocks of L, latency L), the usual
//   fast reference for a long FIR, and beside the direct form (no latency,
//   SpFlt's own filter before it took an FFT tail): a transposed form with a
//   ring of L partial sums, four multiply-adds at a time. Also SpFlt at
//   1024 taps in host blocks of 1, 17 and 2027 samples.
// - RndGen at N = 2048, overlap 4.
// - The chain Audio2FFT -> FFT2Audio alone, and with every frame module of
//   the pack between its ends.
// - Input kinds: "noise" (steady), "silence" (after noise: the tail) and
//   "tiny" (noise at 1e-40, denormal level): the tail and the tiny input must
//   cost no more than the steady state. Tables at the end give the ratios.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/common/loop_allocations.h"
#include "host/core/built_libraries.h"
#include "spectral/core/vector_ops.h"
#include "host/factory/module_description.h"
#include "host/factory/patch.h"
#include "plugin_framework/wire/result_codes.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 1024;

// The built pack, or another build of it named by QSM_BENCH_SPECTRAL_LIBRARY
// (to compare before and after a change).
standin::FactoryLibrary& pack() {
    const char* other = std::getenv("QSM_BENCH_SPECTRAL_LIBRARY");
    static standin::FactoryLibrary lib(other ? other : standin::builtLibrary("QuorinSpectralModules"));
    return lib;
}

enum Input { kNoise = 0, kSilence = 1, kTiny = 2 };
const char* const kInputNames[] = {"noise", "silence", "tiny"};

// Fastest repetition of each run, ns per block, by name, for the table.
std::map<std::string, double>& times() {
    static std::map<std::string, double> t;
    return t;
}

void setRealtimeCounter(benchmark::State& state) {
    state.counters["realtime"] =
        benchmark::Counter(kBlock / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

// An audio source: noise for the warm-up, then the input kind. The samples
// are made up front, so that the source's own arithmetic on denormal
// numbers is not timed.
struct Source {
    explicit Source(Input kind) : kind(kind), noise(1 << 16), input(1 << 16) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        const float scale = kind == kNoise ? 0.5f : kind == kTiny ? 1e-40f : 0.0f;
        for (size_t i = 0; i < noise.size(); ++i) {
            noise[i] = uniform(rng) * 0.5f;
            input[i] = uniform(rng) * scale;
        }
    }
    void operator()(float* out, int32_t n) {
        const std::vector<float>& from = warm ? input : noise;
        for (int32_t i = 0; i < n; ++i) {
            out[i] = from[next];
            next = (next + 1) & (from.size() - 1);
        }
    }
    Input kind;
    bool warm = false;
    std::vector<float> noise, input;
    size_t next = 0;
};

void runPatch(benchmark::State& state, standin::Patch& patch, Source& source, int warmBlocks, int32_t outObject,
              int32_t outPin) {
    for (int i = 0; i < warmBlocks; ++i) {
        patch.run(kBlock);
        patch.discardDeliveredRecords();
    }
    source.warm = true;
    // For the tail: past the filter's length, into the decay of any state.
    for (int i = 0; i < 8; ++i) {
        patch.run(kBlock);
        patch.discardDeliveredRecords();
    }
    bench::LoopAllocations allocations;
    for (auto _ : state) {
        patch.run(kBlock);
        patch.discardDeliveredRecords();
        if (outPin >= 0) benchmark::DoNotOptimize(patch.audio(outObject, outPin)[kBlock - 1]);
    }
    allocations.report(state);
    setRealtimeCounter(state);
}

// SpFlt, kernel length 64 << range(0), on range(1)'s input.
void BM_SpFlt(benchmark::State& state) {
    standin::DspOptions options;
    options.maxBlockSize = kBlock;
    standin::Patch patch(pack(), options);
    const int32_t f = patch.add("SpFlt");
    patch.setValue(f, 4, standin::encodePinValue(gmpi::DT_CHOICE, std::to_string(state.range(0))));
    Source source(static_cast<Input>(state.range(1)));
    patch.feed(f, 0, std::ref(source));
    runPatch(state, patch, source, 4, f, 5);
}
BENCHMARK(BM_SpFlt)->ArgNames({"L", "input"})->ArgsProduct({{0, 1, 2, 3, 4}, {kNoise, kSilence, kTiny}});

// The reference: overlap-add FFT convolution with L taps in blocks of L
// (transforms of 2L points), the same 1024-sample blocks in and out.
void BM_FftConvolution(benchmark::State& state) {
    const int L = 64 << state.range(0);
    const int n = 2 * L;
    float* work = fftwf_alloc_real(static_cast<size_t>(n + 2));
    fftwf_complex* kernel = fftwf_alloc_complex(static_cast<size_t>(n / 2 + 1));
    auto* spectrum = reinterpret_cast<fftwf_complex*>(work);
    const fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, work, spectrum, FFTW_MEASURE);
    const fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, work, FFTW_MEASURE);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (int i = 0; i < n + 2; ++i) work[i] = i < L ? noise(rng) / static_cast<float>(L) : 0.0f;
    fftwf_execute(forward);
    for (int k = 0; k <= n / 2; ++k) {
        kernel[k][0] = spectrum[k][0];
        kernel[k][1] = spectrum[k][1];
    }
    std::vector<float> in(kBlock), out(kBlock), tail(static_cast<size_t>(L), 0.0f);
    for (float& v : in) v = noise(rng);
    bench::LoopAllocations allocations;
    for (auto _ : state) {
        for (int start = 0; start < kBlock; start += L) {
            for (int i = 0; i < L; ++i) work[i] = in[static_cast<size_t>(start + i)];
            for (int i = L; i < n; ++i) work[i] = 0.0f;
            fftwf_execute(forward);
            for (int k = 0; k <= n / 2; ++k) {
                const float re = spectrum[k][0] * kernel[k][0] - spectrum[k][1] * kernel[k][1];
                const float im = spectrum[k][0] * kernel[k][1] + spectrum[k][1] * kernel[k][0];
                spectrum[k][0] = re;
                spectrum[k][1] = im;
            }
            fftwf_execute(inverse);
            for (int i = 0; i < L; ++i) {
                out[static_cast<size_t>(start + i)] = work[i] + tail[static_cast<size_t>(i)];
                tail[static_cast<size_t>(i)] = work[L + i];
            }
        }
        benchmark::DoNotOptimize(out[kBlock - 1]);
    }
    allocations.report(state);
    setRealtimeCounter(state);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(work);
    fftwf_free(kernel);
}
BENCHMARK(BM_FftConvolution)->ArgName("L")->DenseRange(0, 4);

// The direct-form reference: each input sample adds its products with the L
// taps to a ring of L partial sums (L multiply-adds per sample, no latency),
// the same 1024-sample blocks in and out.
void BM_DirectForm(benchmark::State& state) {
    const int32_t L = 64 << state.range(0);
    const int32_t mask = L - 1;
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> kernel(static_cast<size_t>(L)), ring(static_cast<size_t>(L), 0.0f), in(kBlock), out(kBlock);
    for (float& v : kernel) v = noise(rng) / static_cast<float>(L);
    for (float& v : in) v = noise(rng);
    int32_t pos = 0;
    bench::LoopAllocations allocations;
    for (auto _ : state) {
        for (int32_t i = 0; i < kBlock; ++i) {
            const float x = in[static_cast<size_t>(i)];
            out[static_cast<size_t>(i)] = x * kernel[0] + ring[static_cast<size_t>(pos)];
            pos = (pos + 1) & mask;
            const int32_t taps = L - 2, first = std::min(taps, L - pos);
            addScaled(ring.data() + pos, kernel.data() + 1, x, first);
            addScaled(ring.data(), kernel.data() + 1 + first, x, taps - first);
            ring[static_cast<size_t>((pos + L - 2) & mask)] = kernel[static_cast<size_t>(L - 1)] * x;
        }
        benchmark::DoNotOptimize(out[kBlock - 1]);
    }
    allocations.report(state);
    setRealtimeCounter(state);
}
BENCHMARK(BM_DirectForm)->ArgName("L")->DenseRange(0, 4);

// SpFlt at 1024 taps on noise in host blocks of range(0) samples: per-call
// and partial-group costs, as ns per 1024 samples.
void BM_SpFltHostBlock(benchmark::State& state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    standin::DspOptions options;
    options.maxBlockSize = 4096;
    standin::Patch patch(pack(), options);
    const int32_t f = patch.add("SpFlt");
    patch.setValue(f, 4, standin::encodePinValue(gmpi::DT_CHOICE, "4"));
    Source source(kNoise);
    patch.feed(f, 0, std::ref(source));
    for (int i = 0; i < 8 * 1024 / block + 8; ++i) {
        patch.run(block);
        patch.discardDeliveredRecords();
    }
    const int32_t calls = std::max(1, 1024 / block);
    for (auto _ : state) {
        for (int32_t c = 0; c < calls; ++c) {
            patch.run(block);
            patch.discardDeliveredRecords();
        }
        benchmark::DoNotOptimize(patch.audio(f, 5)[block - 1]);
    }
    state.counters["realtime"] = benchmark::Counter(calls * block / kRate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SpFltHostBlock)->ArgName("block")->Arg(1)->Arg(17)->Arg(2027);

// RndGen at N = 2048 (list index 3), overlap 4 (index 1), running.
void BM_RndGen(benchmark::State& state) {
    standin::DspOptions options;
    options.maxBlockSize = kBlock;
    standin::Patch patch(pack(), options);
    const int32_t g = patch.add("RndGen");
    patch.setValue(g, 0, standin::encodePinValue(gmpi::DT_CHOICE, "1"));
    patch.setValue(g, 2, standin::encodePinValue(gmpi::DT_CHOICE, "3"));
    patch.setValue(g, 3, standin::encodePinValue(gmpi::DT_CHOICE, "1"));
    patch.setValue(g, 4, standin::encodePinValue(gmpi::DT_REAL32, "1"));
    Source none(kNoise);
    runPatch(state, patch, none, 8, g, -1);
}
BENCHMARK(BM_RndGen);

// The analysis/resynthesis chain (N = 2048, overlap 4) on each input kind:
// the transforms of a silent or denormal-level input must not be slower.
void BM_ChainInput(benchmark::State& state) {
    standin::DspOptions options;
    options.maxBlockSize = kBlock;
    standin::Patch patch(pack(), options);
    const int32_t a = patch.add("Audio2FFT");
    const int32_t b = patch.add("FFT2Audio");
    patch.connect(a, 5, b, 0);
    patch.setValue(a, 1, standin::encodePinValue(gmpi::DT_CHOICE, "3"));
    patch.setValue(a, 2, standin::encodePinValue(gmpi::DT_CHOICE, "1"));
    Source source(static_cast<Input>(state.range(0)));
    patch.feed(a, 0, std::ref(source));
    runPatch(state, patch, source, 8, b, 1);
}
BENCHMARK(BM_ChainInput)->ArgName("input")->DenseRange(kNoise, kTiny);

// Every frame module of the pack between Audio2FFT (N = 2048, overlap 4) and
// FFT2Audio, its frame inputs all fed by the analysis, other inputs at their
// defaults, on each input kind: its silent and denormal-level cost beside
// its steady cost (the chain's own cost included in all three).
void BM_FrameModule(benchmark::State& state, const std::string& id) {
    const standin::ModuleDescription* description = standin::findModuleDescription(id);
    standin::DspOptions options;
    options.maxBlockSize = kBlock;
    standin::Patch patch(pack(), options);
    const int32_t a = patch.add("Audio2FFT");
    const int32_t m = patch.add(id);
    const int32_t b = patch.add("FFT2Audio");
    patch.setValue(a, 1, standin::encodePinValue(gmpi::DT_CHOICE, "3"));
    patch.setValue(a, 2, standin::encodePinValue(gmpi::DT_CHOICE, "1"));
    bool outputConnected = false;
    for (const standin::PinDescription& pin : description->pins) {
        if (pin.datatype != gmpi::DT_RAWDATA) continue;
        if (pin.direction == gmpi::DR_INPUT) {
            patch.connect(a, 5, m, pin.index);
        } else if (!outputConnected) {
            patch.connect(m, pin.index, b, 0);
            outputConnected = true;
        }
    }
    Source source(static_cast<Input>(state.range(0)));
    patch.feed(a, 0, std::ref(source));
    runPatch(state, patch, source, 8, b, 1);
}

// The modules with frame inputs and a frame output, besides the two ends.
std::vector<std::string> frameModules() {
    std::vector<std::string> ids;
    for (const standin::ModuleDescription* d : standin::allModuleDescriptions()) {
        if (d->id == "Audio2FFT" || d->id == "FFT2Audio" || d->subtype != 0) continue;
        if (!pack().hasModule(standin::toUtf16(d->id), 0)) continue;  // described, not built
        bool in = false, out = false;
        for (const standin::PinDescription& pin : d->pins) {
            if (pin.datatype != gmpi::DT_RAWDATA) continue;
            (pin.direction == gmpi::DR_INPUT ? in : out) = true;
        }
        if (in && out) ids.push_back(d->id);
    }
    return ids;
}

class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.benchmark_name();
            const double t = run.GetAdjustedCPUTime();
            auto it = times().find(name);
            if (it == times().end() || t < it->second) times()[name] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

double timeOf(const std::string& name) {
    auto it = times().find(name);
    return it == times().end() ? 0.0 : it->second;
}

void printTables() {
    std::printf("\nSpFlt time / FFT convolution and direct form time (same L, ns per 1024-sample block)\n");
    std::printf("%6s %10s %10s %10s %8s %8s %10s %10s\n", "L", "SpFlt", "FFT conv", "direct", "/FFT", "/direct",
                "silence/", "tiny/");
    for (int l = 0; l <= 4; ++l) {
        const std::string base = "BM_SpFlt/L:" + std::to_string(l) + "/input:";
        const double noise = timeOf(base + "0"), silence = timeOf(base + "1"), tiny = timeOf(base + "2");
        const double reference = timeOf("BM_FftConvolution/L:" + std::to_string(l));
        const double direct = timeOf("BM_DirectForm/L:" + std::to_string(l));
        if (noise == 0.0 || reference == 0.0 || direct == 0.0) continue;
        std::printf("%6d %10.0f %10.0f %10.0f %8.2f %8.2f %10.2f %10.2f\n", 64 << l, noise, reference, direct,
                    noise / reference, noise / direct, silence / noise, tiny / noise);
    }
    const double steady = timeOf("BM_SpFlt/L:4/input:0");
    for (int32_t block : {1, 17, 2027}) {
        const double t = timeOf("BM_SpFltHostBlock/block:" + std::to_string(block));
        const double per1024 = t / (std::max(1, 1024 / block) * block / 1024.0);
        if (t > 0.0 && steady > 0.0)
            std::printf("SpFlt 1024 taps in %4d-sample host blocks: %8.0f ns per 1024 samples, %5.2f x 1024-sample blocks\n",
                        block, per1024, per1024 / steady);
    }
    std::printf("\nAudio2FFT 2048x4 -> module -> FFT2Audio: silence / noise and tiny / noise\n");
    std::vector<std::string> rows = {"BM_ChainInput"};
    for (const std::string& id : frameModules()) rows.push_back("BM_FrameModule/" + id);
    for (const std::string& row : rows) {
        const double noise = timeOf(row + "/input:0");
        if (noise == 0.0) continue;
        std::printf("%-32s %6.2f %6.2f\n", row.c_str(), timeOf(row + "/input:1") / noise,
                    timeOf(row + "/input:2") / noise);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const std::string& id : frameModules())
        benchmark::RegisterBenchmark(("BM_FrameModule/" + id).c_str(), BM_FrameModule, id)
            ->ArgName("input")
            ->DenseRange(kNoise, kTiny);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTables();
    benchmark::Shutdown();
    return 0;
}

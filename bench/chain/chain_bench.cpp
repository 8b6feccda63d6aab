// Audio2FFT (N = 2048, overlap 4) -> FFT2Audio on the built spectral pack,
// fed with noise, at several block sizes, two ways:
// - "Chain": in a stand-in host Patch (events, records, guard zones: what a
//   patch run costs);
// - "ChainDirect": the two objects made by the library's factory and called
//   directly through their binary interface by a minimal host that hands each
//   frame on as it is delivered, so the library's own cost is seen apart.
// The counter "realtime" is seconds of 44.1 kHz audio processed per second
// of run time (the real-time factor of one chain on one core); "allocs" is
// the allocations per block in the timed loop, by the host's allocation
// probe (bench/common/loop_allocations.h; after start-up; 0 expected for the
// library; the stand-in patch's own work between the modules counts too).
// Beside them, the references: the bare transforms the chain does per hop
// (one forward and one inverse realFft of 2048 points plus the window
// multiplies), and the same with FFTW's transforms.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/common/loop_allocations.h"
#include "bench/common/direct_chain.h"
#include "host/core/built_libraries.h"
#include "host/factory/factory_library.h"
#include "host/factory/patch.h"
#include "plugin_framework/wire/result_codes.h"
#include "spectral/core/fft.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int kN = 2048;
constexpr int kHop = kN / 4;

// The built pack, or another build of it named by QSM_BENCH_SPECTRAL_LIBRARY
// (to compare before and after a change in one run of this program).
standin::FactoryLibrary& pack() {
    const char* other = std::getenv("QSM_BENCH_SPECTRAL_LIBRARY");
    static standin::FactoryLibrary lib(other ? other : standin::builtLibrary("QuorinSpectralModules"));
    return lib;
}

void setRealtimeCounter(benchmark::State& state, int64_t samplesPerIteration) {
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(samplesPerIteration) / kRate,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

std::vector<float> noiseSource() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> source(1 << 16);
    for (float& v : source) v = noise(rng);
    return source;
}

void BM_Chain(benchmark::State& state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    standin::DspOptions options;
    options.sampleRate = static_cast<float>(kRate);
    options.maxBlockSize = block;
    standin::Patch patch(pack(), options);
    const int a = patch.add("Audio2FFT");
    const int b = patch.add("FFT2Audio");
    patch.connect(a, 5, b, 0);
    patch.setValue(a, 1, standin::encodePinValue(gmpi::DT_CHOICE, "3"));  // N = 2048
    patch.setValue(a, 2, standin::encodePinValue(gmpi::DT_CHOICE, "1"));  // overlap 4
    const std::vector<float> source = noiseSource();
    size_t next = 0;
    patch.feed(a, 0, [&](float* out, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            out[i] = source[next];
            next = (next + 1) & (source.size() - 1);
        }
    });
    // Past the start-up: every slot of FFT2Audio busy.
    for (int i = 0; i < 4 * kN / block + 4; ++i) {
        patch.run(block);
        patch.discardDeliveredRecords();
    }

    bench::LoopAllocations allocations;
    for (auto _ : state) {
        patch.run(block);
        patch.discardDeliveredRecords();
        benchmark::DoNotOptimize(patch.audio(b, 1)[block - 1]);
    }
    allocations.report(state);
    setRealtimeCounter(state, block);
}
BENCHMARK(BM_Chain)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);

void BM_ChainDirect(benchmark::State& state) {
    const int32_t block = static_cast<int32_t>(state.range(0));
    bench::DirectChain chain(pack(), block);
    if (!chain.ready()) {
        state.SkipWithError("the factory did not create the chain");
        return;
    }
    const std::vector<float> source = noiseSource();
    size_t next = 0;
    auto runBlock = [&] {
        for (float& v : chain.input()) {
            v = source[next];
            next = (next + 1) & (source.size() - 1);
        }
        chain.run();
    };
    for (int i = 0; i < 4 * kN / block + 4; ++i) runBlock();  // past the start-up

    bench::LoopAllocations allocations;
    for (auto _ : state) {
        runBlock();
        benchmark::DoNotOptimize(chain.output()[static_cast<size_t>(block) - 1]);
    }
    allocations.report(state);
    setRealtimeCounter(state, block);
}
BENCHMARK(BM_ChainDirect)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096);

// The reference: per hop, window a block, transform it forward, copy the
// bins, transform them back and overlap-add through a window.
void BM_BareTransformsPerHop(benchmark::State& state) {
    std::vector<float> window(kN, 0.5f), synthesis(kN, 0.25f), input(kN), work(kN + 2), out(kN + kHop, 0.0f);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float& v : input) v = noise(rng);
    for (auto _ : state) {
        for (int i = 0; i < kN; ++i) work[size_t(i)] = input[size_t(i)] * window[size_t(i)];
        realFft(work.data(), kN, FFT_FORWARD, true);
        realFft(work.data(), kN, FFT_INVERSE, false);
        for (int i = 0; i < kN; ++i) out[size_t(i)] += work[size_t(i)] * synthesis[size_t(i)];
        std::memmove(out.data(), out.data() + kHop, kN * sizeof(float));
        benchmark::DoNotOptimize(out[0]);
    }
    setRealtimeCounter(state, kHop);
}
BENCHMARK(BM_BareTransformsPerHop);

// The same hop with FFTW's in-place r2c/c2r (FFTW_MEASURE): the ceiling the
// chain would have with FFTW inside.
void BM_FftwTransformsPerHop(benchmark::State& state) {
    std::vector<float> window(kN, 0.5f), synthesis(kN, 0.25f), input(kN), out(kN + kHop, 0.0f);
    float* work = fftwf_alloc_real(kN + 2);
    auto* spectrum = reinterpret_cast<fftwf_complex*>(work);
    const fftwf_plan forward = fftwf_plan_dft_r2c_1d(kN, work, spectrum, FFTW_MEASURE);
    const fftwf_plan inverse = fftwf_plan_dft_c2r_1d(kN, spectrum, work, FFTW_MEASURE);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (float& v : input) v = noise(rng);
    for (auto _ : state) {
        for (int i = 0; i < kN; ++i) work[i] = input[size_t(i)] * window[size_t(i)];
        fftwf_execute(forward);
        fftwf_execute(inverse);
        for (int i = 0; i < kN; ++i) out[size_t(i)] += work[i] * synthesis[size_t(i)];
        std::memmove(out.data(), out.data() + kHop, kN * sizeof(float));
        benchmark::DoNotOptimize(out[0]);
    }
    setRealtimeCounter(state, kHop);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(work);
}
BENCHMARK(BM_FftwTransformsPerHop);

}  // namespace

BENCHMARK_MAIN();

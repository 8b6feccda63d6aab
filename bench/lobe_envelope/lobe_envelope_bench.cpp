// Frames per second ("frames") of the lobe operators on frames of N = 16384,
// each beside references in the same run:
//   - EnvExtr (with its flattened frame) on a falling comb, every other bin a
//     one-bin lobe and no harmonic spacing: 4096 lobes, every one near, every
//     anchor the highest of all the lobes left, the frame on which a walk that
//     rescans the lobes for each anchor grows with the square of their count;
//     and on a harmonic series of 40 partials with gaps;
//   - Maximizer on the same comb: one pass over the same lobes;
//   - a frame passed through the host unchanged (BlobSwitch2In).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/built_libraries.h"
#include "host/factory/dsp_instance.h"

namespace {

constexpr int kBins = 8193;

standin::FactoryLibrary& pack() {
    static standin::FactoryLibrary lib(standin::builtLibrary("QuorinSpectralModules"));
    return lib;
}

std::vector<uint8_t> bytesOf(const std::vector<float>& magnitudes) {
    std::vector<float> bins(2 * magnitudes.size(), 0.0f);
    for (size_t k = 0; k < magnitudes.size(); ++k) bins[2 * k] = magnitudes[k];
    std::vector<uint8_t> bytes(bins.size() * 4);
    std::memcpy(bytes.data(), bins.data(), bytes.size());
    return bytes;
}

std::vector<uint8_t> fallingComb() {
    std::vector<float> m(kBins, 0.0f);
    for (int k = 1; k < kBins; k += 2) m[size_t(k)] = 1.0f - float(k) / float(kBins);
    return bytesOf(m);
}

std::vector<uint8_t> harmonicSeries() {
    std::vector<float> m(kBins, 0.0f);
    for (int h = 1; h <= 40; ++h)
        if (h % 7 != 0) m[size_t(37 * h)] = 1.0f / float(h);
    return bytesOf(m);
}

void runFrames(benchmark::State& state, const std::string& id, const std::vector<uint8_t>& frame) {
    standin::DspInstance dsp(pack(), id);
    if (id == "EnvExtr") dsp.setBool(1, true);
    dsp.run(16);
    for (auto _ : state) {
        dsp.setValue(0, frame);
        dsp.run(64);
        dsp.host().records.clear();
    }
    state.counters["frames"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_EnvExtrFallingComb(benchmark::State& state) { runFrames(state, "EnvExtr", fallingComb()); }
BENCHMARK(BM_EnvExtrFallingComb);
void BM_EnvExtrHarmonicSeries(benchmark::State& state) { runFrames(state, "EnvExtr", harmonicSeries()); }
BENCHMARK(BM_EnvExtrHarmonicSeries);
void BM_MaximizerFallingComb(benchmark::State& state) { runFrames(state, "Maximizer", fallingComb()); }
BENCHMARK(BM_MaximizerFallingComb);
void BM_PassThroughFrames(benchmark::State& state) { runFrames(state, "BlobSwitch2In", fallingComb()); }
BENCHMARK(BM_PassThroughFrames);

}  // namespace

BENCHMARK_MAIN();

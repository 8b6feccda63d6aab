// Benchmarks of the peak and shift modules, each beside a reference in the
// same run:
//   - PitchShift (both algorithms) in Audio2FFT (N = 2048, overlap 4) ->
//     PitchShift -> FFT2Audio, fed with two tones and noise, as a real-time
//     factor at 44.1 kHz ("realtime": seconds of audio per second), beside
//     the same chain without PitchShift;
//   - FreqShift on frames of N = 16384 in each mode, frames per second
//     ("frames"), beside a frame passed through the host unchanged
//     (BlobSwitch2In) and the two complex transforms of 16384 points that the
//     analytic mode costs at least;
//   - the peak resynthesis worst case: every other bin of an 8193-bin frame a
//     peak (4096 peaks), analysed and redrawn, beside the bare 33-tap complex
//     multiply-adds of as many peaks with fixed taps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/core/built_libraries.h"
#include "host/factory/dsp_instance.h"
#include "host/factory/patch.h"
#include "plugin_framework/wire/result_codes.h"
#include "spectral/core/fft.h"
#include "spectral/core/peak_model.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int kChainN = 2048;
constexpr int32_t kBlock = 256;

standin::FactoryLibrary& pack() {
    static standin::FactoryLibrary lib(standin::builtLibrary("QuorinSpectralModules"));
    return lib;
}

// Audio2FFT -> [middle] -> FFT2Audio; middle empty for the bare chain.
void runChain(benchmark::State& state, const std::string& middle, int algorithm) {
    standin::DspOptions options;
    options.sampleRate = static_cast<float>(kRate);
    options.maxBlockSize = kBlock;
    standin::Patch patch(pack(), options);
    const int a = patch.add("Audio2FFT");
    int from = a, fromPin = 5;
    if (!middle.empty()) {
        const int m = patch.add(middle);
        patch.connect(a, 5, m, 0);
        patch.setValue(m, 2, standin::encodePinValue(gmpi::DT_CHOICE, std::to_string(algorithm)));
        patch.feed(m, 1, [](float* out, int32_t n) { std::fill(out, out + n, 0.0585f); });  // a fifth up
        from = m;
        fromPin = 3;
    }
    const int b = patch.add("FFT2Audio");
    patch.connect(from, fromPin, b, 0);
    patch.setValue(a, 1, standin::encodePinValue(gmpi::DT_CHOICE, "3"));  // N = 2048
    patch.setValue(a, 2, standin::encodePinValue(gmpi::DT_CHOICE, "1"));  // overlap 4
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> source(1 << 16);
    for (size_t t = 0; t < source.size(); ++t)
        source[t] = 0.3f * std::sin(0.0627f * float(t)) + 0.2f * std::sin(0.1911f * float(t)) + noise(rng);
    size_t next = 0;
    patch.feed(a, 0, [&](float* out, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            out[i] = source[next];
            next = (next + 1) & (source.size() - 1);
        }
    });
    for (int i = 0; i < 4 * kChainN / kBlock + 4; ++i) {
        patch.run(kBlock);
        patch.discardDeliveredRecords();
    }
    for (auto _ : state) {
        patch.run(kBlock);
        patch.discardDeliveredRecords();
        benchmark::DoNotOptimize(patch.audio(b, 1)[kBlock - 1]);
    }
    state.counters["realtime"] =
        benchmark::Counter(double(kBlock) / kRate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PitchShiftChain(benchmark::State& state) { runChain(state, "PitchShift", int(state.range(0))); }
BENCHMARK(BM_PitchShiftChain)->ArgName("algorithm")->Arg(0)->Arg(1);

void BM_BareChain(benchmark::State& state) { runChain(state, "", 0); }
BENCHMARK(BM_BareChain);

std::vector<uint8_t> noiseFrame(int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> bins(size_t(n + 2));
    for (float& v : bins) v = u(rng);
    std::vector<uint8_t> bytes(bins.size() * 4);
    std::memcpy(bytes.data(), bins.data(), bytes.size());
    return bytes;
}

// One frame per block of 64 samples into a single module.
void runFrames(benchmark::State& state, const std::string& id, int mode) {
    standin::DspOptions options;
    options.sampleRate = static_cast<float>(kRate);
    standin::DspInstance dsp(pack(), id, options);
    if (id == "FreqShift") {
        dsp.setInt(2, mode);
        float* shift = dsp.audio(1);
        for (int i = 0; i < dsp.maxBlockSize(); ++i) shift[i] = 12.34f;  // 123.4 Hz
    }
    dsp.run(16);
    const std::vector<uint8_t> frame = noiseFrame(16384, 3);
    for (auto _ : state) {
        dsp.setValue(0, frame);
        dsp.run(64);
        dsp.host().records.clear();
    }
    state.counters["frames"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FreqShiftFrames(benchmark::State& state) { runFrames(state, "FreqShift", int(state.range(0))); }
BENCHMARK(BM_FreqShiftFrames)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2);

void BM_PassThroughFrames(benchmark::State& state) { runFrames(state, "BlobSwitch2In", 0); }
BENCHMARK(BM_PassThroughFrames);

void BM_TwoComplexTransforms16384(benchmark::State& state) {
    std::vector<float> work(2 * 16384);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float& v : work) v = u(rng);
    for (auto _ : state) {
        complexFft(work.data(), 16384, FFT_FORWARD);
        complexFft(work.data(), 16384, FFT_INVERSE);
        for (float& v : work) v *= 1.0f / 16384.0f;
        benchmark::DoNotOptimize(work[0]);
    }
    state.counters["frames"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TwoComplexTransforms16384);

constexpr int kPeakBins = 8193;

// Every other bin a peak, with neighbours that give offsets of all kinds.
std::vector<float> alternatingFrame() {
    std::vector<float> frame(2 * kPeakBins, 0.0f);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.1f, 0.4f);
    for (int i = 0; i < kPeakBins; ++i) {
        const float m = (i % 2 == 1) ? 1.0f : u(rng);
        frame[size_t(2 * i)] = m * 0.6f;
        frame[size_t(2 * i + 1)] = m * 0.8f;
    }
    return frame;
}

void BM_PeakResynthesisWorstCase(benchmark::State& state) {
    auto peaks = std::make_unique<PeakSet>();
    const std::vector<float> frame = alternatingFrame();
    std::vector<float> out(2 * kPeakBins);
    peaks->pitchRatio = 1.01f;
    for (auto _ : state) {
        peaks->analysePeaks(frame.data(), kPeakBins);
        peaks->resynthesizePeaks(out.data(), kPeakBins, 4);
        benchmark::DoNotOptimize(out[100]);
    }
    state.counters["peaks"] = benchmark::Counter(kPeakBins / 2, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PeakResynthesisWorstCase);

void BM_BareKernelArithmetic(benchmark::State& state) {
    ShiftKernel kernel;
    fillHannPeakKernel(kernel, 0.3f);
    std::vector<float> out(2 * (kPeakBins + 40), 0.0f);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int i = 1; i < kPeakBins; i += 2) {
            const Phasor a{0.6f, 0.8f};
            float* o = out.data() + 2 * i;
            for (int j = 0; j < SHIFT_KERNEL_TAPS; ++j) {
                const Phasor v = multiply(kernel.taps()[j], a);
                o[2 * j] += v.re;
                o[2 * j + 1] += v.im;
            }
        }
        benchmark::DoNotOptimize(out[100]);
    }
    state.counters["peaks"] = benchmark::Counter(kPeakBins / 2, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareKernelArithmetic);

}  // namespace

BENCHMARK_MAIN();

// The convolution modules through the stand-in host on the built spectral
// pack, each beside a reference in the same run:
// - Convolver with a 1-second impulse (44100 samples) at N = 256, 1024 and
//   4096, and the worst case, N = 256 with 2032 partitions (260096 samples),
//   against a uniformly partitioned convolution of the same N and partition
//   count on FFTW's single-precision transforms (overlap-save with a
//   frequency-domain delay line of input spectra, the textbook form);
// - FreezeConv with the gate open, against a direct-form FIR of 1024 taps.
// The counter "realtime" is seconds of 44.1 kHz audio processed per second
// of run time on one core (above 1 keeps up with real time); the table at the
// end gives the module's time / the reference's per case. Machines are
// noisy: read the ratios, on an otherwise idle machine.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/core/built_libraries.h"
#include "host/factory/dsp_instance.h"
#include "plugin_framework/wire/result_codes.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 256;

standin::FactoryLibrary& pack() {
    static standin::FactoryLibrary lib(standin::builtLibrary("QuorinSpectralModules"));
    return lib;
}

std::vector<float> noise(size_t n, uint32_t seed, float amplitude) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-amplitude, amplitude);
    std::vector<float> out(n);
    for (float& v : out) v = u(rng);
    return out;
}

// A decaying noise impulse of `length` samples.
std::vector<float> impulseOf(size_t length) {
    std::vector<float> h = noise(length, 7, 1.0f);
    for (size_t i = 0; i < length; ++i) h[i] *= static_cast<float>(std::exp(-5.0 * double(i) / double(length)));
    return h;
}

void setRealtime(benchmark::State& state, int64_t samplesPerIteration) {
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(samplesPerIteration) / kRate, benchmark::Counter::kIsIterationInvariantRate);
    state.SetItemsProcessed(state.iterations() * samplesPerIteration);
}

int32_t sizeIndexFor(int n) {
    int32_t v = 0;
    while ((256 << v) < n) ++v;
    return v;
}

// Convolver in the stand-in host, 256-sample blocks of noise, streaming.
void BM_Convolver(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const size_t length = static_cast<size_t>(state.range(1));
    standin::DspOptions options;
    options.sampleRate = static_cast<float>(kRate);
    options.maxBlockSize = kBlock;
    standin::DspInstance dsp(pack(), "Convolver", options);
    const std::vector<float> h = impulseOf(length);
    std::vector<uint8_t> blob(h.size() * sizeof(float));
    std::memcpy(blob.data(), h.data(), blob.size());
    dsp.setInt(2, sizeIndexFor(n));
    dsp.setFloat(3, 10.0f);
    dsp.setValue(1, blob);
    dsp.setStreaming(0, true);
    const std::vector<float> x = noise(kBlock, 8, 0.5f);
    std::copy(x.begin(), x.end(), dsp.audio(0));
    for (int i = 0; i < 4 * n / kBlock + 4; ++i) dsp.run(kBlock);

    for (auto _ : state) {
        dsp.run(kBlock);
        benchmark::DoNotOptimize(dsp.audio(5)[kBlock - 1]);
    }
    const auto counts = dsp.records(standin::HostRecord::Output, 6);
    state.counters["partitions"] = counts.empty() ? 0.0 : counts.back().asInt();
    setRealtime(state, kBlock);
}

// The reference: uniformly partitioned overlap-save convolution on FFTW,
// the same N and partition count, one block of N/2 samples per iteration.
class FftwPartitioned {
public:
    FftwPartitioned(int n, const std::vector<float>& h, int partitions)
        : n_(n), half_(n / 2), bins_(n / 2 + 1), partitions_(partitions),
          time_(fftwf_alloc_real(size_t(n))), spectrum_(fftwf_alloc_complex(size_t(bins_))),
          accumulator_(fftwf_alloc_complex(size_t(bins_))),
          filters_(fftwf_alloc_complex(size_t(partitions) * size_t(bins_))),
          inputs_(fftwf_alloc_complex(size_t(partitions) * size_t(bins_))), window_(size_t(n), 0.0f) {
        forward_ = fftwf_plan_dft_r2c_1d(n, time_, spectrum_, FFTW_MEASURE);
        inverse_ = fftwf_plan_dft_c2r_1d(n, accumulator_, time_, FFTW_MEASURE);
        std::memset(inputs_, 0, sizeof(fftwf_complex) * size_t(partitions) * size_t(bins_));
        for (int p = 0; p < partitions; ++p) {
            std::fill(time_, time_ + n, 0.0f);
            for (int j = 0; j < half_; ++j) {
                const size_t i = size_t(p) * size_t(half_) + size_t(j);
                time_[j] = i < h.size() ? h[i] / static_cast<float>(n) : 0.0f;
            }
            fftwf_execute(forward_);
            std::memcpy(filters_ + size_t(p) * size_t(bins_), spectrum_, sizeof(fftwf_complex) * size_t(bins_));
        }
    }
    ~FftwPartitioned() {
        fftwf_destroy_plan(forward_);
        fftwf_destroy_plan(inverse_);
        for (void* p : {static_cast<void*>(time_), static_cast<void*>(spectrum_), static_cast<void*>(accumulator_),
                        static_cast<void*>(filters_), static_cast<void*>(inputs_)})
            fftwf_free(p);
    }
    FftwPartitioned(const FftwPartitioned&) = delete;
    FftwPartitioned& operator=(const FftwPartitioned&) = delete;

    // Takes N/2 input samples, writes N/2 output samples.
    void processBlock(const float* in, float* out) {
        std::memmove(window_.data(), window_.data() + half_, sizeof(float) * size_t(half_));
        std::memcpy(window_.data() + half_, in, sizeof(float) * size_t(half_));
        std::memcpy(time_, window_.data(), sizeof(float) * size_t(n_));
        fftwf_execute(forward_);
        newest_ = newest_ == 0 ? partitions_ - 1 : newest_ - 1;
        std::memcpy(inputs_ + size_t(newest_) * size_t(bins_), spectrum_, sizeof(fftwf_complex) * size_t(bins_));
        std::memset(accumulator_, 0, sizeof(fftwf_complex) * size_t(bins_));
        int slot = newest_;
        for (int p = 0; p < partitions_; ++p) {
            const fftwf_complex* hp = filters_ + size_t(p) * size_t(bins_);
            const fftwf_complex* xp = inputs_ + size_t(slot) * size_t(bins_);
            for (int k = 0; k < bins_; ++k) {
                accumulator_[k][0] += hp[k][0] * xp[k][0] - hp[k][1] * xp[k][1];
                accumulator_[k][1] += hp[k][0] * xp[k][1] + hp[k][1] * xp[k][0];
            }
            if (++slot == partitions_) slot = 0;
        }
        fftwf_execute(inverse_);
        std::memcpy(out, time_ + half_, sizeof(float) * size_t(half_));
    }

private:
    int n_, half_, bins_, partitions_;
    float* time_;
    fftwf_complex* spectrum_;
    fftwf_complex* accumulator_;
    fftwf_complex* filters_;  // partition spectra
    fftwf_complex* inputs_;   // delay line of input spectra, newest at newest_
    fftwf_plan forward_, inverse_;
    std::vector<float> window_;  // the last N input samples
    int newest_ = 0;
};

void BM_FftwReference(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const size_t length = static_cast<size_t>(state.range(1));
    const int partitions = std::min<int>(static_cast<int>((length + size_t(n / 2) - 1) / size_t(n / 2)),
                                         262176 / (n / 2 + 1));
    FftwPartitioned conv(n, impulseOf(length), partitions);
    const std::vector<float> x = noise(size_t(n / 2), 8, 0.5f);
    std::vector<float> y(size_t(n / 2));
    for (auto _ : state) {
        conv.processBlock(x.data(), y.data());
        benchmark::DoNotOptimize(y[0]);
    }
    state.counters["partitions"] = partitions;
    setRealtime(state, n / 2);
}

// FreezeConv with the gate open: 1023 multiply-adds per sample.
void BM_FreezeConv(benchmark::State& state) {
    standin::DspOptions options;
    options.maxBlockSize = kBlock;
    standin::DspInstance dsp(pack(), "FreezeConv", options);
    for (int32_t pin : {0, 1, 2}) dsp.setStreaming(pin, true);
    const std::vector<float> a = noise(kBlock, 9, 0.5f), b = noise(kBlock, 10, 0.5f);
    std::copy(a.begin(), a.end(), dsp.audio(0));
    std::copy(b.begin(), b.end(), dsp.audio(1));
    std::fill(dsp.audio(2), dsp.audio(2) + kBlock, 1.0f);
    for (int i = 0; i < 8; ++i) dsp.run(kBlock);  // the kernel is full
    for (auto _ : state) {
        dsp.run(kBlock);
        benchmark::DoNotOptimize(dsp.audio(3)[kBlock - 1]);
    }
    setRealtime(state, kBlock);
}

// The reference: a direct-form FIR of 1024 taps over a doubled history, so
// that each output is one contiguous dot product.
void BM_DirectFir(benchmark::State& state) {
    constexpr int taps = 1024;
    const std::vector<float> kernel = noise(taps, 11, 0.5f), x = noise(kBlock, 12, 0.5f);
    std::vector<float> history(2 * taps, 0.0f), y(kBlock);
    int pos = 0;
    for (auto _ : state) {
        for (int s = 0; s < kBlock; ++s) {
            pos = pos == 0 ? taps - 1 : pos - 1;
            history[size_t(pos)] = history[size_t(pos + taps)] = x[size_t(s)];
            float sum = 0.0f;
            const float* hist = history.data() + pos;
            for (int j = 0; j < taps; ++j) sum += kernel[size_t(j)] * hist[j];
            y[size_t(s)] = sum;
        }
        benchmark::DoNotOptimize(y[kBlock - 1]);
    }
    setRealtime(state, kBlock);
}

struct Case {
    const char* label;
    int n;
    int64_t length;
};
constexpr Case kCases[] = {
    {"N256/1s", 256, 44100}, {"N1024/1s", 1024, 44100}, {"N4096/1s", 4096, 44100}, {"N256/2032 partitions", 256, 260096}};

void registerAll() {
    auto repeat = [](benchmark::internal::Benchmark* b) {
        b->Repetitions(3)->ReportAggregatesOnly(true)->ComputeStatistics(
            "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    };
    for (const Case& c : kCases) {
        repeat(benchmark::RegisterBenchmark((std::string("Convolver/") + c.label).c_str(), BM_Convolver)
                   ->Args({c.n, c.length}));
        repeat(benchmark::RegisterBenchmark((std::string("FftwReference/") + c.label).c_str(), BM_FftwReference)
                   ->Args({c.n, c.length}));
    }
    repeat(benchmark::RegisterBenchmark("FreezeConv/gate open", BM_FreezeConv));
    repeat(benchmark::RegisterBenchmark("DirectFir/1024 taps", BM_DirectFir));
}

// Keeps each run's fastest real-time factor, for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            auto it = run.counters.find("realtime");
            if (it == run.counters.end()) continue;
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "min") continue;
            if (run.run_type == Run::RT_Aggregate || factors_.count(name) == 0) factors_[name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-24s %12s %12s %16s\n", "case", "module x RT", "reference x RT", "module / reference");
        for (const Case& c : kCases) row(c.label, "Convolver/", "FftwReference/");
        row("gate open", "FreezeConv/", nullptr);
        row("1024 taps", "DirectFir/", nullptr);
        const double f = factor("FreezeConv/gate open"), d = factor("DirectFir/1024 taps");
        if (f > 0 && d > 0) std::printf("FreezeConv time / direct FIR time: %.2f\n", d / f);
        std::printf("(x RT: seconds of 44.1 kHz audio per second of run time)\n");
    }

private:
    double factor(const std::string& name) const {
        auto it = factors_.find(name);
        return it == factors_.end() ? 0.0 : it->second;
    }
    void row(const char* label, const char* module, const char* reference) const {
        const double m = factor(std::string(module) + label);
        const double r = reference ? factor(std::string(reference) + label) : 0.0;
        if (m <= 0) return;
        if (r > 0)
            std::printf("%-24s %12.1f %12.1f %16.2f\n", label, m, r, r / m);
        else
            std::printf("%-24s %12.1f\n", (std::string(module) + label).c_str(), m);
    }
    std::map<std::string, double> factors_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

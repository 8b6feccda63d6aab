// realFft forward and inverse, on its SSE2 and its AVX path, beside FFTW's
// in-place single-precision r2c/c2r (FFTW_MEASURE plans, made before any
// timing) at every frame size.
// Both sides work in place on a buffer of n + 2 floats that is refilled from
// the same input before each transform (the refill is timed on both sides,
// and shown on its own as "copy"). At the end a table gives our time / FFTW
// time per size; machines are noisy, so read the ratios, not the times, and
// run it on an otherwise idle machine.
//
// The buffers are placed, not just allocated: on some processors (AMD Zen,
// glibc's memcpy by `rep movsb`) a copy whose destination lies just above
// its source modulo 4 KB runs twenty to forty times slower, which two
// vectors allocated one after the other can hit by chance; the refill would
// then outweigh the transform on one side only.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "spectral/core/fft.h"

namespace {

constexpr unsigned kSizes[] = {256, 512, 1024, 2048, 4096, 8192, 16384};

// One size's data: the input, our buffer and FFTW's buffer and plans. The
// three buffers lie in one block, each 64-byte aligned, starting 0, 1 and 2 KB
// past a 4 KB boundary, so that both refills copy 1 or 2 KB apart modulo 4 KB.
struct SizeData {
    static constexpr size_t kPage = 4096;
    static size_t strideFor(unsigned n) { return ((n + 2) * sizeof(float) + kPage - 1) / kPage * kPage + kPage / 4; }

    explicit SizeData(unsigned n)
        : size(n),
          block(static_cast<char*>(std::aligned_alloc(kPage, 3 * strideFor(n)))),
          input(reinterpret_cast<float*>(block)),
          ours(reinterpret_cast<float*>(block + strideFor(n))),
          fftwBuffer(reinterpret_cast<float*>(block + 2 * strideFor(n))) {
        std::mt19937 generator(n);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (unsigned i = 0; i < n + 2; ++i) input[i] = dist(generator);
        // In place: the r2c output overwrites the n + 2 floats of the input.
        auto* spectrum = reinterpret_cast<fftwf_complex*>(fftwBuffer);
        forward = fftwf_plan_dft_r2c_1d(static_cast<int>(n), fftwBuffer, spectrum, FFTW_MEASURE);
        inverse = fftwf_plan_dft_c2r_1d(static_cast<int>(n), spectrum, fftwBuffer, FFTW_MEASURE);
    }
    ~SizeData() {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        std::free(block);
    }
    SizeData(const SizeData&) = delete;
    SizeData& operator=(const SizeData&) = delete;

    unsigned size;
    char* block;
    float* input;
    float* ours;
    float* fftwBuffer;
    fftwf_plan forward;
    fftwf_plan inverse;
};

std::map<unsigned, SizeData*>& sizeData() {
    static std::map<unsigned, SizeData*> data;
    return data;
}

size_t bytesOf(const SizeData& d) { return (d.size + 2) * sizeof(float); }

void BM_Copy(benchmark::State& state) {
    SizeData& d = *sizeData().at(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        std::memcpy(d.ours, d.input, bytesOf(d));
        benchmark::ClobberMemory();
    }
}

// Ours on one instruction-set path (the public functions take the fastest
// the processor runs).
template <fft_detail::Path path>
void BM_OursForward(benchmark::State& state) {
    if (!fft_detail::pathRuns(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    SizeData& d = *sizeData().at(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        std::memcpy(d.ours, d.input, bytesOf(d));
        fft_detail::realFftOn(path, d.ours, d.size, FFT_FORWARD, true);
        benchmark::ClobberMemory();
    }
}

void BM_FftwForward(benchmark::State& state) {
    SizeData& d = *sizeData().at(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        std::memcpy(d.fftwBuffer, d.input, bytesOf(d));
        fftwf_execute(d.forward);
        benchmark::ClobberMemory();
    }
}

template <fft_detail::Path path>
void BM_OursInverse(benchmark::State& state) {
    if (!fft_detail::pathRuns(path)) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    SizeData& d = *sizeData().at(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        std::memcpy(d.ours, d.input, bytesOf(d));
        fft_detail::realFftOn(path, d.ours, d.size, FFT_INVERSE, false);
        benchmark::ClobberMemory();
    }
}

void BM_FftwInverse(benchmark::State& state) {
    SizeData& d = *sizeData().at(static_cast<unsigned>(state.range(0)));
    for (auto _ : state) {
        std::memcpy(d.fftwBuffer, d.input, bytesOf(d));
        fftwf_execute(d.inverse);
        benchmark::ClobberMemory();
    }
}

// Sizes outer, so that each of our runs sits next to FFTW's; several
// repetitions each, of which the table takes the fastest (other processes on
// the machine only ever add time).
void registerAll() {
    using fft_detail::Path;
    const std::pair<const char*, void (*)(benchmark::State&)> kinds[] = {
        {"copy", BM_Copy},
        {"sse2/forward", BM_OursForward<Path::Sse2>},
        {"avx/forward", BM_OursForward<Path::Avx>},
        {"fftw/forward", BM_FftwForward},
        {"sse2/inverse", BM_OursInverse<Path::Sse2>},
        {"avx/inverse", BM_OursInverse<Path::Avx>},
        {"fftw/inverse", BM_FftwInverse}};
    for (unsigned n : kSizes) {
        for (const auto& [name, fn] : kinds) {
            benchmark::RegisterBenchmark(name, fn)
                ->Arg(n)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true)
                ->ComputeStatistics("min", [](const std::vector<double>& v) {
                    return *std::min_element(v.begin(), v.end());
                });
        }
    }
}

// Keeps every run's time per iteration (ns) by name, for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // The "min" aggregate when repeated, else the single run.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
                times_[key(run)] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration && times_.count(key(run)) == 0)
                times_[key(run)] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        std::printf("\nrealFft time / FFTW time (fastest repetition, CPU ns per transform incl. the refill);\n"
                    "the public functions take the AVX path where the processor has it, else SSE2\n");
        std::printf("%6s  %10s %7s %7s   %10s %7s %7s   %8s\n", "N", "fwd fftw", "sse2", "avx", "inv fftw",
                    "sse2", "avx", "copy");
        for (unsigned n : kSizes) {
            const double ff = time("fftw/forward", n), fi = time("fftw/inverse", n);
            if (ff == 0.0 || fi == 0.0) continue;  // filtered out
            std::printf("%6u  %10.1f %7s %7s   %10.1f %7s %7s   %8.1f\n", n, ff,
                        ratio(time("sse2/forward", n), ff).c_str(), ratio(time("avx/forward", n), ff).c_str(), fi,
                        ratio(time("sse2/inverse", n), fi).c_str(), ratio(time("avx/inverse", n), fi).c_str(),
                        time("copy", n));
        }
    }

private:
    static std::string key(const Run& run) { return run.run_name.function_name + "/" + run.run_name.args; }

    static std::string ratio(double ours, double reference) {
        if (ours == 0.0) return "-";  // filtered out or not run on this processor
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", ours / reference);
        return text;
    }

    double time(const char* name, unsigned n) const {
        const auto it = times_.find(std::string(name) + "/" + std::to_string(n));
        return it == times_.end() ? 0.0 : it->second;
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // Plans are measured here, before any benchmark is timed.
    for (unsigned n : kSizes) sizeData()[n] = new SizeData(n);
    registerAll();
    // Repetitions run in random order across all benchmarks, so that a burst
    // of load from elsewhere spoils a few scattered runs instead of every
    // repetition of one size; the table takes the fastest of each. A flag on
    // the command line can still turn this off.
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char programName[] = "fft_bench";
    std::vector<char*> args(argv, argv + argc);
    if (args.empty()) args.push_back(programName);
    args.insert(args.begin() + 1, interleave);
    int argCount = static_cast<int>(args.size());
    benchmark::Initialize(&argCount, args.data());
    if (benchmark::ReportUnrecognizedArguments(argCount, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    for (auto& entry : sizeData()) delete entry.second;
    benchmark::Shutdown();
    return 0;
}

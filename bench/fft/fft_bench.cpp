// realFft forward and inverse, on its SSE2 and its AVX path, beside FFTW's
// in-place single-precision r2c/c2r (FFTW_MEASURE plans, made before any
// timing) at every frame size.
// Both sides work in place on a buffer of n + 2 floats that is refilled from
// the same input before each transform (the refill is timed on both sides,
// and shown on its own as "copy"). At the end a table gives our time / FFTW
// time per size; machines are noisy, so read the ratios, not the times, and
// run it on an otherwise idle machine.
//
// FFTW as Debian ships it runs AVX codelets where the processor has them, so
// the sse2 column compares our 4-wide path with FFTW's 8-wide one. For the
// like-for-like figure (what a processor without AVX runs on both sides),
// build FFTW with SSE2 codelets only and name it in QSM_FFTW_SSE2:
//   bench/fft/build_fftw_sse2.sh
//   QSM_FFTW_SSE2=build/fftw-sse2/lib/libfftw3f.so taskset -c 5 build/native/bench/fft/fft_bench
// The bench then loads that copy beside the linked one (deep binding, so that
// it calls its own functions, not the system FFTW's) and adds its times and
// our SSE2 ratios to it as columns fftw-sse2.
//
// The buffers are placed, not just allocated: on some processors (AMD Zen,
// glibc's memcpy by `rep movsb`) a copy whose destination lies just above
// its source modulo 4 KB runs twenty to forty times slower, which two
// vectors allocated one after the other can hit by chance; the refill would
// then outweigh the transform on one side only.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "spectral/core/fft.h"

namespace {

constexpr unsigned kSizes[] = {256, 512, 1024, 2048, 4096, 8192, 16384};

// The FFTW functions the bench calls, from the linked library or from a copy
// loaded at run time.
struct FftwApi {
    decltype(&fftwf_plan_dft_r2c_1d) planForward;
    decltype(&fftwf_plan_dft_c2r_1d) planInverse;
    decltype(&fftwf_execute) execute;
    decltype(&fftwf_destroy_plan) destroyPlan;
};

constexpr FftwApi kLinkedFftw = {fftwf_plan_dft_r2c_1d, fftwf_plan_dft_c2r_1d, fftwf_execute, fftwf_destroy_plan};

// The copy QSM_FFTW_SSE2 names, or null without the variable. RTLD_DEEPBIND:
// FFTW calls its own exported functions, which would otherwise bind to the
// linked library's. Exits when the variable names nothing loadable.
const FftwApi* sse2Fftw() {
    static const FftwApi* api = []() -> const FftwApi* {
        const char* path = std::getenv("QSM_FFTW_SSE2");
        if (!path || !*path) return nullptr;
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);  // kept to the end
        static FftwApi loaded = {};
        if (handle) {
            loaded.planForward = reinterpret_cast<decltype(loaded.planForward)>(dlsym(handle, "fftwf_plan_dft_r2c_1d"));
            loaded.planInverse = reinterpret_cast<decltype(loaded.planInverse)>(dlsym(handle, "fftwf_plan_dft_c2r_1d"));
            loaded.execute = reinterpret_cast<decltype(loaded.execute)>(dlsym(handle, "fftwf_execute"));
            loaded.destroyPlan = reinterpret_cast<decltype(loaded.destroyPlan)>(dlsym(handle, "fftwf_destroy_plan"));
        }
        if (!handle || !loaded.planForward || !loaded.planInverse || !loaded.execute || !loaded.destroyPlan) {
            const char* reason = dlerror();
            std::fprintf(stderr, "QSM_FFTW_SSE2: cannot use %s: %s\n", path, reason ? reason : "a function is missing");
            std::exit(1);
        }
        return &loaded;
    }();
    return api;
}

// FFTW's in-place r2c/c2r plans on one buffer of n + 2 floats (the r2c
// output overwrites them), made with FFTW_MEASURE.
struct FftwPlans {
    FftwPlans(const FftwApi& fftw, float* buffer, unsigned n)
        : api(&fftw),
          buffer(buffer),
          forward(fftw.planForward(static_cast<int>(n), buffer, reinterpret_cast<fftwf_complex*>(buffer), FFTW_MEASURE)),
          inverse(fftw.planInverse(static_cast<int>(n), reinterpret_cast<fftwf_complex*>(buffer), buffer, FFTW_MEASURE)) {}
    ~FftwPlans() {
        api->destroyPlan(forward);
        api->destroyPlan(inverse);
    }
    FftwPlans(const FftwPlans&) = delete;
    FftwPlans& operator=(const FftwPlans&) = delete;

    const FftwApi* api;
    float* buffer;
    fftwf_plan forward;
    fftwf_plan inverse;
};

// One size's data: the input, our buffer, and the buffers and plans of the
// linked FFTW and of the SSE2-only copy (when loaded). The four buffers lie in
// one block, each 64-byte aligned, starting 0, 1, 2 and 3 KB past a 4 KB
// boundary, so that every refill copies 1, 2 or 3 KB apart modulo 4 KB.
struct SizeData {
    static constexpr size_t kPage = 4096;
    static size_t strideFor(unsigned n) { return ((n + 2) * sizeof(float) + kPage - 1) / kPage * kPage + kPage / 4; }
    float* placed(int index) const { return reinterpret_cast<float*>(block.get() + index * strideFor(size)); }
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };

    explicit SizeData(unsigned n)
        : size(n),
          block(static_cast<char*>(std::aligned_alloc(kPage, 4 * strideFor(n)))),
          input(placed(0)),
          ours(placed(1)),
          fftw(kLinkedFftw, placed(2), n),
          fftwSse2(sse2Fftw() ? std::make_unique<FftwPlans>(*sse2Fftw(), placed(3), n) : nullptr) {
        std::mt19937 generator(n);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (unsigned i = 0; i < n + 2; ++i) input[i] = dist(generator);
    }
    SizeData(const SizeData&) = delete;
    SizeData& operator=(const SizeData&) = delete;

    unsigned size;
    std::unique_ptr<char, Free> block;  // outlives the plans on it
    float* input;
    float* ours;
    FftwPlans fftw;
    std::unique_ptr<FftwPlans> fftwSse2;  // null without QSM_FFTW_SSE2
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

// The linked FFTW, or the SSE2-only copy.
enum class Fftw { Linked, Sse2 };

template <Fftw which>
const FftwPlans& fftwOf(const SizeData& d) {
    return which == Fftw::Linked ? d.fftw : *d.fftwSse2;
}

template <Fftw which>
void BM_FftwForward(benchmark::State& state) {
    SizeData& d = *sizeData().at(static_cast<unsigned>(state.range(0)));
    const FftwPlans& fftw = fftwOf<which>(d);
    for (auto _ : state) {
        std::memcpy(fftw.buffer, d.input, bytesOf(d));
        fftw.api->execute(fftw.forward);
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

template <Fftw which>
void BM_FftwInverse(benchmark::State& state) {
    SizeData& d = *sizeData().at(static_cast<unsigned>(state.range(0)));
    const FftwPlans& fftw = fftwOf<which>(d);
    for (auto _ : state) {
        std::memcpy(fftw.buffer, d.input, bytesOf(d));
        fftw.api->execute(fftw.inverse);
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
        {"fftw/forward", BM_FftwForward<Fftw::Linked>},
        {"fftw-sse2/forward", BM_FftwForward<Fftw::Sse2>},
        {"sse2/inverse", BM_OursInverse<Path::Sse2>},
        {"avx/inverse", BM_OursInverse<Path::Avx>},
        {"fftw/inverse", BM_FftwInverse<Fftw::Linked>},
        {"fftw-sse2/inverse", BM_FftwInverse<Fftw::Sse2>}};
    for (unsigned n : kSizes) {
        for (const auto& [name, fn] : kinds) {
            if (!sse2Fftw() && std::strncmp(name, "fftw-sse2/", 10) == 0) continue;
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
        const bool sse2Copy = sse2Fftw() != nullptr;
        std::printf("\nrealFft time / FFTW time (fastest repetition, CPU ns per transform incl. the refill);\n"
                    "the public functions take the AVX path where the processor has it, else SSE2\n");
        if (sse2Copy)
            std::printf("fftw-sse2: the time of FFTW with SSE2 codelets only (QSM_FFTW_SSE2), then our SSE2\n"
                        "path's time / that time\n");
        std::printf("%6s", "N");
        for (const char* heading : {"fwd fftw", "inv fftw"}) {
            std::printf("  %10s %7s %7s", heading, "sse2", "avx");
            if (sse2Copy) std::printf(" %10s %7s", "fftw-sse2", "sse2");
            std::printf(" ");
        }
        std::printf("  %8s\n", "copy");
        for (unsigned n : kSizes) {
            if (time("fftw/forward", n) == 0.0 || time("fftw/inverse", n) == 0.0) continue;  // filtered out
            std::printf("%6u", n);
            for (const std::string direction : {"forward", "inverse"}) {
                const double fftw = time("fftw/" + direction, n), sse2 = time("sse2/" + direction, n);
                std::printf("  %10.1f %7s %7s", fftw, ratio(sse2, fftw).c_str(),
                            ratio(time("avx/" + direction, n), fftw).c_str());
                if (sse2Copy) {
                    const double fftwSse2 = time("fftw-sse2/" + direction, n);
                    std::printf(" %10s %7s", nanoseconds(fftwSse2).c_str(), ratio(sse2, fftwSse2).c_str());
                }
                std::printf(" ");
            }
            std::printf("  %8.1f\n", time("copy", n));
        }
    }

private:
    static std::string key(const Run& run) { return run.run_name.function_name + "/" + run.run_name.args; }

    static std::string ratio(double ours, double reference) {
        // Either filtered out, or ours not run on this processor.
        if (ours == 0.0 || reference == 0.0) return "-";
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", ours / reference);
        return text;
    }

    static std::string nanoseconds(double time) {
        if (time == 0.0) return "-";  // filtered out
        char text[24];
        std::snprintf(text, sizeof text, "%.1f", time);
        return text;
    }

    double time(const std::string& name, unsigned n) const {
        const auto it = times_.find(name + "/" + std::to_string(n));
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

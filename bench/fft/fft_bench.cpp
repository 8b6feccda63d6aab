// realFft forward and inverse, on its SSE2 and its AVX path, beside FFTW's
// single-precision r2c/c2r at every frame size, in one program that builds
// both natively and in the i386 configuration (the DLLs' 32-bit code, with
// eight vector registers). Its own small timing loop (below), so that both
// builds time the same way; Google Benchmark exists for the build machine's
// architecture only.
//
// The references:
// - fftw: the linked FFTW (native build only). As Debian ships it, it runs
//   AVX codelets where the processor has them, so the sse2 column compares
//   our 4-wide path with FFTW's 8-wide one.
// - fftw-sse2: FFTW with SSE2 codelets only, loaded from the library that
//   QSM_FFTW_SSE2 names (bench/fft/build_fftw_sse2.sh builds it, with --32
//   for the i386 build): what a processor without AVX runs on both sides.
//     bench/fft/build_fftw_sse2.sh
//     QSM_FFTW_SSE2=build/fftw-sse2/lib/libfftw3f.so taskset -c 5 build/native/bench/fft/fft_bench
//     bench/fft/build_fftw_sse2.sh --32
//     QSM_FFTW_SSE2=build/fftw-sse2-i386/lib/libfftw3f.so taskset -c 5 build/i386/bench/fft/fft_bench
//   It is loaded with deep binding, so that it calls its own functions, not
//   the linked FFTW's.
// Both sides work in place on a buffer of n + 2 floats (FFTW_MEASURE plans,
// made before any timing) that is refilled from the same input before each
// transform (the refill is timed on both sides, and shown on its own as
// "copy"). With --patient, FFTW also runs out of place with FFTW_PATIENT
// plans (columns "patient"): the input refilled, then transformed into a
// second buffer.
//
// Timing: each benchmark's samples run a fixed number of transforms (chosen
// once so that a sample takes about --min-time seconds) and are timed in
// thread CPU time; the samples of all benchmarks run in a shuffled order, so
// that a burst of load from elsewhere spoils a few scattered samples rather
// than every sample of one size, and the table takes each benchmark's
// fastest (other processes only ever add time). Read the ratios, not the
// times, and pin the program to one core (taskset).
//
// The 32-bit build refuses to time under an emulator (its figures would mean
// nothing): it checks that the processor it sees is the one the kernel
// reports.
//
// The buffers are placed, not just allocated: on some processors (AMD Zen,
// glibc's memcpy by `rep movsb`) a copy whose destination lies just above
// its source modulo 4 KB runs twenty to forty times slower, which two
// vectors allocated one after the other can hit by chance; the refill would
// then outweigh the transform on one side only.

#include <cpuid.h>
#include <dlfcn.h>
#include <fftw3.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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

#ifdef QSM_BENCH_LINKED_FFTW
const FftwApi* linkedFftw() {
    static constexpr FftwApi api = {fftwf_plan_dft_r2c_1d, fftwf_plan_dft_c2r_1d, fftwf_execute, fftwf_destroy_plan};
    return &api;
}
#else
const FftwApi* linkedFftw() { return nullptr; }
#endif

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

// The processor's own name (CPUID brand string) differs from the kernel's
// (/proc/cpuinfo) under a user-mode emulator, which reports a processor of
// its own; an empty string when the processor gives none.
std::string cpuidBrand() {
    unsigned regs[12] = {};
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) == 0 || eax < 0x80000004u) return "";
    for (unsigned leaf = 0; leaf < 3; ++leaf)
        __get_cpuid(0x80000002u + leaf, &regs[4 * leaf], &regs[4 * leaf + 1], &regs[4 * leaf + 2], &regs[4 * leaf + 3]);
    char text[49] = {};
    std::memcpy(text, regs, 48);
    return text;
}

std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string kernelProcessorName() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.compare(0, 10, "model name") == 0) return squeezed(line.substr(line.find(':') + 1));
    return "";
}

// One FFTW plan pair for one size: forward (r2c) and inverse (c2r).
struct FftwPlans {
    FftwPlans(const FftwApi& fftw, float* in, float* out, unsigned n, unsigned flags)
        : api(&fftw),
          in(in),
          out(out),
          forward(fftw.planForward(static_cast<int>(n), in, reinterpret_cast<fftwf_complex*>(out), flags)),
          inverse(fftw.planInverse(static_cast<int>(n), reinterpret_cast<fftwf_complex*>(in), out, flags)) {}
    ~FftwPlans() {
        api->destroyPlan(forward);
        api->destroyPlan(inverse);
    }
    FftwPlans(const FftwPlans&) = delete;
    FftwPlans& operator=(const FftwPlans&) = delete;

    const FftwApi* api;
    float* in;   // refilled before each transform
    float* out;  // the same buffer in place
    fftwf_plan forward;
    fftwf_plan inverse;
};

// One size's data: the input, our buffer, and each FFTW's buffers and plans.
// The buffers lie in one block, each 64-byte aligned, slot k starting k KB
// past a 4 KB boundary modulo 4 KB; the input is in slot 0 and no refilled
// buffer in a slot 4, so that every refill copies 1, 2 or 3 KB apart modulo
// 4 KB.
struct SizeData {
    static constexpr size_t kPage = 4096;
    static constexpr int kSlots = 7;
    static size_t strideFor(unsigned n) { return ((n + 2) * sizeof(float) + kPage - 1) / kPage * kPage + kPage / 4; }
    float* placed(int slot) const { return reinterpret_cast<float*>(block.get() + slot * strideFor(size)); }
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };

    SizeData(unsigned n, bool patient)
        : size(n), block(static_cast<char*>(std::aligned_alloc(kPage, kSlots * strideFor(n)))), input(placed(0)),
          ours(placed(1)) {
        // Plans are measured before the input is written (planning overwrites
        // the buffers).
        if (const FftwApi* api = linkedFftw()) fftw = std::make_unique<FftwPlans>(*api, placed(2), placed(2), n, FFTW_MEASURE);
        if (const FftwApi* api = sse2Fftw()) {
            fftwSse2 = std::make_unique<FftwPlans>(*api, placed(3), placed(3), n, FFTW_MEASURE);
            if (patient) fftwSse2Patient = std::make_unique<FftwPlans>(*api, placed(5), placed(4), n, FFTW_PATIENT);
        }
        std::mt19937 generator(n);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (unsigned i = 0; i < n + 2; ++i) input[i] = dist(generator);
    }
    SizeData(const SizeData&) = delete;
    SizeData& operator=(const SizeData&) = delete;

    size_t bytes() const { return (size + 2) * sizeof(float); }

    unsigned size;
    std::unique_ptr<char, Free> block;  // outlives the plans on it
    float* input;
    float* ours;
    std::unique_ptr<FftwPlans> fftw;             // null without a linked FFTW
    std::unique_ptr<FftwPlans> fftwSse2;         // null without QSM_FFTW_SSE2
    std::unique_ptr<FftwPlans> fftwSse2Patient;  // null without QSM_FFTW_SSE2 and --patient
};

// Keeps the compiler from dropping or moving work across it.
void clobberMemory() { asm volatile("" : : : "memory"); }

double threadSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Benchmark {
    std::string name;  // e.g. "sse2/inverse"
    unsigned n;
    std::function<void()> once;  // one refill and transform
    unsigned iterations = 0;     // per sample
    double best = 0.0;           // fastest sample's seconds per iteration
};

void addBenchmarks(std::vector<Benchmark>& list, SizeData& d) {
    using fft_detail::Path;
    list.push_back({"copy", d.size, [&d] {
                        std::memcpy(d.ours, d.input, d.bytes());
                        clobberMemory();
                    }});
    for (const auto& [pathName, path] : {std::pair<const char*, Path>{"sse2", Path::Sse2}, {"avx", Path::Avx}}) {
        if (!fft_detail::pathRuns(path)) continue;
        const Path p = path;
        list.push_back({std::string(pathName) + "/forward", d.size, [&d, p] {
                            std::memcpy(d.ours, d.input, d.bytes());
                            fft_detail::realFftOn(p, d.ours, d.size, FFT_FORWARD, true);
                            clobberMemory();
                        }});
        list.push_back({std::string(pathName) + "/inverse", d.size, [&d, p] {
                            std::memcpy(d.ours, d.input, d.bytes());
                            fft_detail::realFftOn(p, d.ours, d.size, FFT_INVERSE, false);
                            clobberMemory();
                        }});
    }
    for (const auto& [name, plans] : {std::pair<const char*, FftwPlans*>{"fftw", d.fftw.get()},
                                      {"fftw-sse2", d.fftwSse2.get()},
                                      {"fftw-sse2-patient", d.fftwSse2Patient.get()}}) {
        if (!plans) continue;
        FftwPlans* f = plans;
        list.push_back({std::string(name) + "/forward", d.size, [&d, f] {
                            std::memcpy(f->in, d.input, d.bytes());
                            f->api->execute(f->forward);
                            clobberMemory();
                        }});
        list.push_back({std::string(name) + "/inverse", d.size, [&d, f] {
                            std::memcpy(f->in, d.input, d.bytes());
                            f->api->execute(f->inverse);
                            clobberMemory();
                        }});
    }
}

// Iterations for a sample of about `seconds`, from a doubling probe.
unsigned calibrate(const std::function<void()>& once, double seconds) {
    for (unsigned count = 1;; count *= 2) {
        const double start = threadSeconds();
        for (unsigned i = 0; i < count; ++i) once();
        const double elapsed = threadSeconds() - start;
        if (elapsed >= seconds / 4 || count >= (1u << 24))
            return std::max(1u, static_cast<unsigned>(count * seconds / std::max(elapsed, 1e-9)));
    }
}

void run(std::vector<Benchmark>& list, unsigned repetitions, double minTime) {
    for (Benchmark& b : list) b.iterations = calibrate(b.once, minTime);
    std::vector<size_t> order;
    for (unsigned r = 0; r < repetitions; ++r)
        for (size_t i = 0; i < list.size(); ++i) order.push_back(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    for (size_t index : order) {
        Benchmark& b = list[index];
        const double start = threadSeconds();
        for (unsigned i = 0; i < b.iterations; ++i) b.once();
        const double perIteration = (threadSeconds() - start) / b.iterations;
        if (b.best == 0.0 || perIteration < b.best) b.best = perIteration;
    }
}

class Results {
public:
    explicit Results(const std::vector<Benchmark>& list) {
        for (const Benchmark& b : list) ns_[b.name + "/" + std::to_string(b.n)] = b.best * 1e9;
    }

    double time(const std::string& name, unsigned n) const {
        const auto it = ns_.find(name + "/" + std::to_string(n));
        return it == ns_.end() ? 0.0 : it->second;
    }

    // "name/n nanoseconds" a line, for bench/compare.sh.
    void write(const char* path) const {
        std::ofstream out(path);
        for (const auto& [key, ns] : ns_) out << key << ' ' << ns << '\n';
    }

    void printTable() const {
        const bool linked = linkedFftw() != nullptr, sse2Copy = sse2Fftw() != nullptr;
        const bool patient = sse2Copy && time("fftw-sse2-patient/forward", kSizes[0]) > 0.0;
        std::printf("\nrealFft time / FFTW time (fastest sample, CPU ns per transform incl. the refill)\n");
        if (linked) std::printf("fftw: the linked FFTW, then our SSE2 and AVX paths' time / its time\n");
        if (sse2Copy)
            std::printf("fftw-sse2: FFTW with SSE2 codelets only (QSM_FFTW_SSE2), in place, then our SSE2 path's\n"
                        "time / its time%s\n",
                        patient ? "; patient: the same FFTW out of place with FFTW_PATIENT plans" : "");
        if (!linked && !sse2Copy) std::printf("(no FFTW: QSM_FFTW_SSE2 names none; ours only)\n");
        std::printf("%6s", "N");
        for (const char* direction : {"fwd", "inv"}) {
            std::printf("  %5s %8s", direction, "sse2");
            if (fft_detail::pathRuns(fft_detail::Path::Avx)) std::printf(" %8s", "avx");
            if (linked) std::printf(" %8s %6s %6s", "fftw", "sse2", "avx");
            if (sse2Copy) std::printf(" %9s %6s", "fftw-sse2", "sse2");
            if (patient) std::printf(" %9s %6s", "patient", "sse2");
        }
        std::printf("  %8s\n", "copy");
        const bool avx = fft_detail::pathRuns(fft_detail::Path::Avx);
        for (unsigned n : kSizes) {
            std::printf("%6u", n);
            for (const std::string direction : {"forward", "inverse"}) {
                const double sse2 = time("sse2/" + direction, n), ourAvx = time("avx/" + direction, n);
                std::printf("  %5s %8.1f", "", sse2);
                if (avx) std::printf(" %8.1f", ourAvx);
                if (linked) {
                    const double fftw = time("fftw/" + direction, n);
                    std::printf(" %8.1f %6s %6s", fftw, ratio(sse2, fftw).c_str(), ratio(ourAvx, fftw).c_str());
                }
                if (sse2Copy) {
                    const double fftwSse2 = time("fftw-sse2/" + direction, n);
                    std::printf(" %9.1f %6s", fftwSse2, ratio(sse2, fftwSse2).c_str());
                }
                if (patient) {
                    const double fftwPatient = time("fftw-sse2-patient/" + direction, n);
                    std::printf(" %9.1f %6s", fftwPatient, ratio(sse2, fftwPatient).c_str());
                }
            }
            std::printf("  %8.1f\n", time("copy", n));
        }
    }

private:
    static std::string ratio(double ours, double reference) {
        if (ours == 0.0 || reference == 0.0) return "-";  // ours not run on this processor
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", ours / reference);
        return text;
    }

    std::map<std::string, double> ns_;
};

int usage() {
    std::fprintf(stderr,
                 "usage: fft_bench [--repetitions R] [--min-time SECONDS] [--patient] [--out FILE] | --probe\n"
                 "  R samples per benchmark (default 9), each about SECONDS long (default 0.02);\n"
                 "  --patient adds FFTW out of place with FFTW_PATIENT plans (QSM_FFTW_SSE2's copy);\n"
                 "  --out writes \"name/N nanoseconds\" lines to FILE;\n"
                 "  --probe only checks that the processor runs the program natively (exit 0), not\n"
                 "  under an emulator (exit 3)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned repetitions = 9;
    double minTime = 0.02;
    bool patient = false, probe = false;
    const char* outPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--patient") {
            patient = true;
        } else if (arg == "--probe") {
            probe = true;
        } else if (i + 1 < argc && arg == "--repetitions") {
            repetitions = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (i + 1 < argc && arg == "--min-time") {
            minTime = std::max(1e-4, std::atof(argv[++i]));
        } else if (i + 1 < argc && arg == "--out") {
            outPath = argv[++i];
        } else {
            return usage();
        }
    }
    const std::string brand = squeezed(cpuidBrand()), kernel = kernelProcessorName();
    if (sizeof(void*) == 4 && (brand.find("QEMU") != std::string::npos || (!kernel.empty() && brand != kernel))) {
        std::fprintf(stderr,
                     "fft_bench: this 32-bit program runs under an emulator (the processor reads \"%s\", the "
                     "kernel reports \"%s\"), where timings mean nothing; it needs a kernel that runs IA-32 "
                     "programs natively\n",
                     brand.c_str(), kernel.c_str());
        return 3;
    }
    if (probe) return 0;
    std::printf("fft_bench, %u-bit build, on %s\n", static_cast<unsigned>(8 * sizeof(void*)), brand.c_str());
    std::fflush(stdout);

    // Plans are measured here, before any benchmark is timed.
    std::vector<std::unique_ptr<SizeData>> data;
    std::vector<Benchmark> list;
    for (unsigned n : kSizes) {
        data.push_back(std::make_unique<SizeData>(n, patient));
        addBenchmarks(list, *data.back());
    }
    run(list, repetitions, minTime);
    const Results results(list);
    results.printTable();
    if (outPath) results.write(outPath);
    return 0;
}

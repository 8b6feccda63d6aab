// A fixed amount of work for `valgrind --tool=callgrind`, whose instruction
// counts do not depend on the machine's load (bench/compare.sh runs it twice
// with different repeat counts and takes the difference, so start-up cancels):
//   instruction_counts fft <sse2|avx|scalar> <n> <repeats>
//       `repeats` forward and inverse real transforms of n points;
//   instruction_counts chain <blocks> [library]
//       Audio2FFT 2048x4 -> FFT2Audio called directly through the factory of
//       the built spectral pack (or of `library`, to count another build),
//       `blocks` blocks of 512 samples of noise;
//   instruction_counts kernels <repeats>
//       `repeats` rounds of the fractional kernels on the path the processor
//       takes: a shift kernel set and placed on every bin of a 1025-bin
//       frame (folded at both edges), runs of 1 to 33 taps added, and a
//       frame's peaks analysed and redrawn a fifth higher.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/common/direct_chain.h"
#include "host/core/built_libraries.h"
#include "spectral/core/fft.h"
#include "spectral/core/peak_model.h"
#include "spectral/core/tap_placement.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: instruction_counts fft <sse2|avx|scalar> <n> <repeats>\n"
                 "       instruction_counts chain <blocks> [library]\n"
                 "       instruction_counts kernels <repeats>\n");
    return 2;
}

int runFft(const std::string& pathName, unsigned n, long repeats) {
    using fft_detail::Path;
    const Path path = pathName == "avx" ? Path::Avx : pathName == "sse2" ? Path::Sse2 : Path::Scalar;
    if (!fft_detail::pathRuns(path)) {
        std::fprintf(stderr, "this processor or build lacks the %s path\n", pathName.c_str());
        return 1;
    }
    std::vector<float> buffer(n + 2);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (float& v : buffer) v = noise(rng);
    for (long r = 0; r < repeats; ++r) {
        fft_detail::realFftOn(path, buffer.data(), n, FFT_FORWARD, true);
        fft_detail::realFftOn(path, buffer.data(), n, FFT_INVERSE, false);
    }
    std::printf("%g\n", static_cast<double>(buffer[n / 3]));
    return 0;
}

int runChain(long blocks, const char* path) {
    standin::FactoryLibrary library(path);
    bench::DirectChain chain(library, 512);
    if (!chain.ready()) return 1;
    // The noise is made up front, so that the count per block is the chain's.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> noise(1 << 16);
    for (float& v : noise) v = uniform(rng);
    size_t next = 0;
    double sum = 0.0;
    for (long b = 0; b < blocks; ++b) {
        for (float& v : chain.input()) {
            v = noise[next];
            next = (next + 1) & (noise.size() - 1);
        }
        chain.run();
        sum += chain.output()[511];
    }
    std::printf("%g\n", sum);
    return 0;
}

int runKernels(long repeats) {
    constexpr int32_t bins = 1025;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> frame(2 * bins), out(2 * bins);
    for (float& v : frame) v = uniform(rng);
    ShiftKernel kernel;
    static PeakSet peaks;  // too large for the stack
    peaks.pitchRatio = 1.5f;
    double sum = 0.0;
    for (long r = 0; r < repeats; ++r) {
        const float x = 0.9f * uniform(rng);
        kernel.setOffset(x);
        std::fill(out.begin(), out.end(), 0.0f);
        for (int32_t m = 0; m < bins; ++m)
            placeTapsFolded(out.data(), bins, m - SHIFT_KERNEL_CENTRE, kernel.taps(), SHIFT_KERNEL_TAPS,
                            Phasor{frame[2 * m], frame[2 * m + 1]});
        for (int32_t count = 1; count <= SHIFT_KERNEL_TAPS; ++count)
            addComplexTaps(out.data() + 2 * count, kernel.taps(), count, Phasor{x, 0.5f});
        peaks.analysePeaks(frame.data(), bins);
        peaks.resynthesizePeaks(out.data(), bins, 4);
        sum += out[2 * (r % bins)];
    }
    std::printf("%g\n", sum);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "fft") == 0)
        return runFft(argv[2], static_cast<unsigned>(std::atoi(argv[3])), std::atol(argv[4]));
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "chain") == 0)
        return runChain(std::atol(argv[2]), argc == 4 ? argv[3] : standin::builtLibrary("QuorinSpectralModules"));
    if (argc == 3 && std::strcmp(argv[1], "kernels") == 0) return runKernels(std::atol(argv[2]));
    return usage();
}

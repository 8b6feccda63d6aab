// The kernels' tap loops on every instruction set this build and processor
// run (plain floats, SSE2, AVX) give the same bits: the shift taps and their
// alternating sum, the Hann taps and the scaled store against the plain-float
// instantiation, the complex-tap sums against a loop of multiply(); and the
// entry points take the AVX loops where the processor runs AVX.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "spectral/core/cpu_features.h"
#include "spectral/core/kernel_taps.h"
#include "spectral/core/shift_kernel.h"
#include "spectral/core/simd_scalar.h"
#include "spectral/core/simd_support.h"
#if QSM_SIMD_SSE2
#include "spectral/core/simd_sse2.h"
#endif

namespace {

using kernel_detail::KernelTapLoops;

// One instantiation of the loops.
struct Path {
    std::string name;
    float (*shiftTaps)(float*, float, float, const float*);
    void (*hannTaps)(float*, float, float);
    void (*storeScaledTaps)(Phasor*, const float*, float, float, float);
    void (*addComplexTaps)(float*, const Phasor*, int32_t, Phasor);
};

template <class V>
Path pathOf(const char* name) {
    using L = KernelTapLoops<V>;
    return Path{name, &L::shiftTaps, &L::hannTaps, &L::storeScaledTaps, &L::addComplexTaps};
}

const Path kScalar = pathOf<simd::Scalar>("scalar");

// Every vector path that runs here, each to be compared with kScalar.
std::vector<Path> vectorPaths() {
    std::vector<Path> paths;
#if QSM_SIMD_SSE2
    paths.push_back(pathOf<simd::Sse2>("SSE2"));
#endif
#if QSM_SIMD_AVX
    if (cpuRunsAvx())
        paths.push_back(Path{"AVX", &kernel_detail::shiftTapsAvx, &kernel_detail::hannTapsAvx,
                             &kernel_detail::storeScaledTapsAvx, &kernel_detail::addComplexTapsAvx});
#endif
    if (paths.empty()) ADD_FAILURE() << "no vector path to compare on this build";
    return paths;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Offsets x of a move: awkward ones (near 0, near a whole bin, halves), then
// random ones, with the sine the kernels pair them with.
std::vector<float> offsets() {
    std::vector<float> xs = {0.5f, -0.5f, 0.25f, -0.73f, 0.999f, -0.999f, 0.99999994f, -0.99999994f,
                             1e-3f, -1e-3f, 1e-6f, -1e-6f, 3e-7f, -1.1e-7f, 1e-12f, 0.1f, 0.7f};
    std::mt19937 rng(2027);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int i = 0; i < 2000; ++i) xs.push_back(uniform(rng));
    return xs;
}

float sineOf(float x) { return static_cast<float>(std::sin(3.141592653589793 * x)); }

TEST(KernelTapLoops, ShiftTapsAndTheirSumEqualThePlainFloatsOnEveryPath) {
    const ShiftKernel kernel;  // its window, padded with zeros
    for (const Path& path : vectorPaths()) {
        SCOPED_TRACE(path.name);
        for (float x : offsets()) {
            float want[SHIFT_KERNEL_PADDED_TAPS], got[SHIFT_KERNEL_PADDED_TAPS];
            const float wantSum = kScalar.shiftTaps(want, x, sineOf(x), kernel.window());
            const float gotSum = path.shiftTaps(got, x, sineOf(x), kernel.window());
            ASSERT_TRUE(sameBits(gotSum, wantSum)) << "sum, x " << x << ": " << gotSum << " != " << wantSum;
            for (int j = 0; j < SHIFT_KERNEL_PADDED_TAPS; ++j)
                ASSERT_TRUE(sameBits(got[j], want[j])) << "x " << x << ", tap " << j;
        }
    }
}

TEST(KernelTapLoops, HannTapsEqualThePlainFloatsOnEveryPath) {
    for (const Path& path : vectorPaths()) {
        SCOPED_TRACE(path.name);
        for (float x : offsets()) {
            float want[SHIFT_KERNEL_PADDED_TAPS], got[SHIFT_KERNEL_PADDED_TAPS];
            kScalar.hannTaps(want, x, sineOf(x));
            path.hannTaps(got, x, sineOf(x));
            for (int j = 0; j < SHIFT_KERNEL_PADDED_TAPS; ++j)
                ASSERT_TRUE(sameBits(got[j], want[j])) << "x " << x << ", tap " << j;
        }
    }
}

TEST(KernelTapLoops, ScaledStoreEqualsThePlainFloatsOnEveryPath) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> uniform(-2.0f, 2.0f);
    for (const Path& path : vectorPaths()) {
        SCOPED_TRACE(path.name);
        for (int round = 0; round < 200; ++round) {
            float u[SHIFT_KERNEL_PADDED_TAPS];
            for (float& v : u) v = uniform(rng);
            const float re = uniform(rng), im = uniform(rng), scale = uniform(rng);
            // One spare tap past the last, which no path may write.
            Phasor want[SHIFT_KERNEL_TAPS + 1], got[SHIFT_KERNEL_TAPS + 1];
            for (int j = 0; j <= SHIFT_KERNEL_TAPS; ++j) want[j] = got[j] = Phasor{7.0f, -7.0f};
            kScalar.storeScaledTaps(want, u, re, im, scale);
            path.storeScaledTaps(got, u, re, im, scale);
            for (int j = 0; j <= SHIFT_KERNEL_TAPS; ++j) {
                ASSERT_TRUE(sameBits(got[j].re, want[j].re)) << "round " << round << ", tap " << j;
                ASSERT_TRUE(sameBits(got[j].im, want[j].im)) << "round " << round << ", tap " << j;
            }
            ASSERT_EQ(got[SHIFT_KERNEL_TAPS].re, 7.0f);
        }
    }
}

// Every run length around the vector widths, into a frame with content
// already in it (so that the order of the additions shows) and starting at
// every float offset; floats past the run stay as they were.
TEST(KernelTapLoops, ComplexTapSumsEqualThePlainProductsOnEveryPath) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<Phasor> taps(41);
    for (Phasor& t : taps) t = Phasor{uniform(rng), uniform(rng)};
    const Phasor v{-0.83f, 0.05f};
    std::vector<Path> paths = vectorPaths();
    paths.push_back(kScalar);
    paths.push_back(Path{"kernel_taps.h's choice", nullptr, nullptr, nullptr, &addComplexTaps});
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        for (int32_t start = 0; start < 2; ++start) {
            for (int32_t count = 0; count <= 40; ++count) {
                std::vector<float> want(100);
                for (size_t i = 0; i < want.size(); ++i) want[i] = 0.1f * float(i % 7) - 0.3f;
                std::vector<float> got = want;
                for (int32_t j = 0; j < count; ++j) {
                    const Phasor p = multiply(taps[size_t(j)], v);
                    want[size_t(start + 2 * j)] += p.re;
                    want[size_t(start + 2 * j + 1)] += p.im;
                }
                path.addComplexTaps(got.data() + start, taps.data(), count, v);
                for (size_t i = 0; i < want.size(); ++i)
                    ASSERT_TRUE(sameBits(got[i], want[i])) << "start " << start << ", count " << count << ", float " << i;
            }
        }
    }
}

// The entry points (kernel_taps.h) take the AVX loops exactly where the
// processor runs them: otherwise the AVX path above would be tested but never
// used, or used where it cannot run.
TEST(KernelTapLoops, EntryPointsRunAvxWhereTheProcessorDoes) {
    EXPECT_EQ(kernel_detail::kernelsRunAvx(), QSM_SIMD_AVX && cpuRunsAvx());
}

}  // namespace

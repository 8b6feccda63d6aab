// The transforms against independent references: the DFT in double
// precision (every build) and FFTW in single precision (where it links), for
// random inputs at every size, plus the cases whose answer is known exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "spectral/core/fft.h"
#include "spectral/core/simd_support.h"
#include "tests/common/noise.h"
#include "tests/common/reference_dft.h"
#include "tests/spectral_core/literal_fft.h"

#ifdef QSM_HAVE_FFTW
#include <fftw3.h>
#endif

namespace {

using frame_rig::noise;

using Complex = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kSeed = 0x5eed2026u;

// The DFT in double by recursive halving (the DFTs of the even
// and of the odd samples, joined with twiddles computed from their angle):
// written independently of the pack's float transforms, exact to double
// rounding, and O(n log n), so every size is checked at every bin even where
// the tests run under an emulator. n is a power of two.
void halvingDft(const Complex* z, size_t stride, size_t n, int sign, Complex* out) {
    if (n == 1) {
        out[0] = z[0];
        return;
    }
    const size_t half = n / 2;
    halvingDft(z, 2 * stride, half, sign, out);
    halvingDft(z + stride, 2 * stride, half, sign, out + half);
    for (size_t k = 0; k < half; ++k) {
        const double a = 2.0 * kPi * static_cast<double>(k) / static_cast<double>(n);
        const Complex odd = out[half + k] * Complex(std::cos(a), sign * std::sin(a));
        const Complex even = out[k];
        out[k] = even + odd;
        out[half + k] = even - odd;
    }
}

std::vector<Complex> referenceDft(const std::vector<Complex>& z, int sign, size_t outputs) {
    std::vector<Complex> out(z.size());
    halvingDft(z.data(), 1, z.size(), sign, out.data());
    out.resize(outputs);
    return out;
}

// The same, remembered by input: every instruction-set path is checked
// against the same inputs.
std::vector<Complex> directDft(const std::vector<Complex>& z, int sign, size_t outputs) {
    static std::map<std::string, std::vector<Complex>> known;
    std::string key(reinterpret_cast<const char*>(z.data()), z.size() * sizeof(Complex));
    key += std::to_string(sign) + "/" + std::to_string(outputs);
    const auto found = known.find(key);
    if (found != known.end()) return found->second;
    return known.emplace(std::move(key), referenceDft(z, sign, outputs)).first->second;
}

double rms(const std::vector<Complex>& values) {
    double sum = 0.0;
    for (const Complex& v : values) sum += std::norm(v);
    return std::sqrt(sum / static_cast<double>(values.size()));
}

// Largest deviation of `actual` (interleaved floats) from `expected`,
// relative to the RMS of `expected`: the measure in which a float FFT's
// rounding error is roughly eps * log2(n), independent of the signal level.
double relativeMaxError(const float* actual, const std::vector<Complex>& expected) {
    double worst = 0.0;
    for (size_t k = 0; k < expected.size(); ++k) {
        const Complex got(actual[2 * k], actual[2 * k + 1]);
        worst = std::max(worst, std::abs(got - expected[k]));
    }
    return worst / rms(expected);
}

double relativeMaxErrorReal(const float* actual, const std::vector<double>& expected) {
    double worst = 0.0, sum = 0.0;
    for (size_t t = 0; t < expected.size(); ++t) {
        worst = std::max(worst, std::abs(actual[t] - expected[t]));
        sum += expected[t] * expected[t];
    }
    return worst / std::sqrt(sum / static_cast<double>(expected.size()));
}

// Allowed relative error for a transform of n points: float rounding grows
// with the number of radix-2 stages.
double tolerance(unsigned n) { return 1.2e-7 * 3.0 * std::log2(static_cast<double>(n)); }

// Bins of a forward transform with the pack's scaling, from the usual X[k].
std::vector<Complex> expectedBins(const std::vector<Complex>& x, unsigned n, bool scale) {
    std::vector<Complex> bins(x);
    for (unsigned k = 0; k <= n / 2; ++k) {
        const bool edge = k == 0 || k == n / 2;
        bins[k] *= scale ? (edge ? 1.0 : 2.0) / n : (edge ? 0.5 : 1.0);
    }
    return bins;
}

// The inverse's definition: x[t] = Re B0 + Re Bn/2 (-1)^t + sum Re(Bk e^(+i..)),
// computed as a full-length DFT of the Hermitian sequence with halved bins.
std::vector<double> expectedInverse(const float* bins, unsigned n) {
    std::vector<Complex> z(n);
    z[0] = bins[0];
    z[n / 2] = bins[n];
    for (unsigned k = 1; k < n / 2; ++k) {
        z[k] = 0.5 * Complex(bins[2 * k], bins[2 * k + 1]);
        z[n - k] = std::conj(z[k]);
    }
    const std::vector<Complex> out = directDft(z, +1, n);
    std::vector<double> x(n);
    for (unsigned t = 0; t < n; ++t) x[t] = out[t].real();
    return x;
}

// Every case runs on each instruction-set path this build and processor
// have (the public functions take one of them), inside one test so that
// the reference transforms are computed once per size.
using fft_detail::Path;

std::string pathName(Path path) {
    switch (path) {
        case Path::Scalar:
            return "Scalar";
        case Path::Sse2:
            return "Sse2";
        case Path::Avx:
            return "Avx";
    }
    return "Unknown";
}

class FftSize : public ::testing::TestWithParam<unsigned> {
protected:
    unsigned n() const { return GetParam(); }
    uint32_t seed() const { return kSeed + n(); }
    template <typename Body>
    void forEachPath(Body body) {
        for (Path path : {Path::Scalar, Path::Sse2, Path::Avx}) {
            if (!fft_detail::pathRuns(path)) continue;
            SCOPED_TRACE("path " + pathName(path));
            path_ = path;
            body();
        }
    }
    void realFft(float* buffer, unsigned size, int32_t direction, bool scale) const {
        fft_detail::realFftOn(path_, buffer, size, direction, scale);
    }
    void complexFft(float* buffer, unsigned count, int32_t direction) const {
        fft_detail::complexFftOn(path_, buffer, count, direction);
    }

private:
    Path path_ = Path::Scalar;
};

// The reference transform is the DFT's definition: it agrees with the
// direct sum (tests/common) to double rounding (checked where the O(n^2) sum is cheap).
TEST(ReferenceDft, EqualsTheSumOfItsDefinition) {
    for (size_t n : {1u, 2u, 4u, 8u, 64u, 512u, 2048u}) {
        std::vector<Complex> z(n);
        const std::vector<float> values = noise(2 * n, kSeed + static_cast<uint32_t>(n));
        for (size_t t = 0; t < n; ++t) z[t] = Complex(values[2 * t], values[2 * t + 1]);
        for (int sign : {1, -1}) {
            const std::vector<Complex> want = reference_dft::complexDft(z, sign, n);
            const std::vector<Complex> got = referenceDft(z, sign, n);
            for (size_t k = 0; k < n; ++k)
                ASSERT_LT(std::abs(got[k] - want[k]), 1e-12 * static_cast<double>(n)) << "n " << n << " k " << k;
        }
    }
}

TEST_P(FftSize, RealForwardMatchesDirectDft) {
    forEachPath([&] {
        SCOPED_TRACE(::testing::Message() << "seed " << seed());
        const std::vector<float> input = noise(n(), seed());
        std::vector<Complex> z(input.begin(), input.end());
        const std::vector<Complex> x = directDft(z, -1, n() / 2 + 1);

        for (bool scale : {true, false}) {
            SCOPED_TRACE(scale ? "scaled" : "unscaled");
            std::vector<float> buffer(input);
            buffer.resize(n() + 2, 12345.0f);
            realFft(buffer.data(), n(), FFT_FORWARD, scale);
            EXPECT_LT(relativeMaxError(buffer.data(), expectedBins(x, n(), scale)), tolerance(n()));
            EXPECT_EQ(buffer[1], 0.0f);
            EXPECT_EQ(buffer[n() + 1], 0.0f);
        }
    });
}

TEST_P(FftSize, RealInverseMatchesItsDefinition) {
    forEachPath([&] {
        SCOPED_TRACE(::testing::Message() << "seed " << seed());
        // Random bins, including the imaginary parts of bins 0 and n/2, which
        // the inverse must ignore.
        const std::vector<float> bins = noise(n() + 2, seed());
        const std::vector<double> expected = expectedInverse(bins.data(), n());

        std::vector<float> buffer(bins);
        realFft(buffer.data(), n(), FFT_INVERSE, false);
        EXPECT_LT(relativeMaxErrorReal(buffer.data(), expected), tolerance(n()));
        EXPECT_EQ(buffer[n()], bins[n()]) << "float n must be left as it was";
        EXPECT_EQ(buffer[n() + 1], bins[n() + 1]) << "float n + 1 must be left as it was";
    });
}

TEST_P(FftSize, ComplexMatchesDirectDftBothDirections) {
    forEachPath([&] {
        const unsigned count = std::min(n(), COMPLEX_FFT_MAX_COUNT);
        SCOPED_TRACE(::testing::Message() << "seed " << seed() << ", count " << count);
        const std::vector<float> input = noise(2 * count, seed());
        std::vector<Complex> z(count);
        for (unsigned t = 0; t < count; ++t) z[t] = Complex(input[2 * t], input[2 * t + 1]);

        for (int32_t direction : {1, -1}) {
            SCOPED_TRACE(::testing::Message() << "direction " << direction);
            std::vector<float> buffer(input);
            complexFft(buffer.data(), count, direction);
            EXPECT_LT(relativeMaxError(buffer.data(), directDft(z, direction, count)), tolerance(count));
        }
    });
}

TEST_P(FftSize, RoundTrips) {
    forEachPath([&] {
        SCOPED_TRACE(::testing::Message() << "seed " << seed());
        const std::vector<float> input = noise(n() + 2, seed());
        const float tol = static_cast<float>(tolerance(n()));

        // Scaled forward then inverse gives the input back.
        std::vector<float> buffer(input);
        realFft(buffer.data(), n(), FFT_FORWARD, true);
        realFft(buffer.data(), n(), FFT_INVERSE, true);
        for (unsigned t = 0; t < n(); ++t) ASSERT_NEAR(buffer[t], input[t], tol) << "t " << t;

        // Unscaled forward then inverse gives it times n/2.
        buffer = input;
        realFft(buffer.data(), n(), FFT_FORWARD, false);
        realFft(buffer.data(), n(), FFT_INVERSE, false);
        const float gain = static_cast<float>(n() / 2);
        for (unsigned t = 0; t < n(); ++t) ASSERT_NEAR(buffer[t], input[t] * gain, tol * gain) << "t " << t;

        // Complex: direction 1 then -1 gives the input times count.
        const unsigned count = std::min(n(), COMPLEX_FFT_MAX_COUNT);
        std::vector<float> complexBuffer = noise(2 * count, seed() + 1);
        const std::vector<float> complexInput(complexBuffer);
        complexFft(complexBuffer.data(), count, 1);
        complexFft(complexBuffer.data(), count, -1);
        const float complexGain = static_cast<float>(count);
        for (unsigned i = 0; i < 2 * count; ++i)
            ASSERT_NEAR(complexBuffer[i], complexInput[i] * complexGain, tol * complexGain) << "float " << i;
    });
}


TEST_P(FftSize, EqualsTheLiteralAlgorithm) {
    forEachPath([&] {
        // The optimised transforms reorder independent butterflies only, so for
        // finite inputs they give the literal algorithm's floats (a zero's sign
        // aside, which == ignores).
        SCOPED_TRACE(::testing::Message() << "seed " << seed());
        const std::vector<float> input = noise(n() + 2, seed());
        for (int32_t direction : {1, -1}) {
            for (bool scale : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "real, direction " << direction << ", scale " << scale);
                std::vector<float> ours(input), literalResult(input);
                realFft(ours.data(), n(), direction, scale);
                literal::realFft(literalResult.data(), n(), direction, scale);
                ASSERT_EQ(ours, literalResult);
            }
            const unsigned count = std::min(n(), COMPLEX_FFT_MAX_COUNT);
            SCOPED_TRACE(::testing::Message() << "complex, direction " << direction << ", count " << count);
            std::vector<float> ours = noise(2 * count, seed() + 2);
            std::vector<float> literalResult(ours);
            complexFft(ours.data(), count, direction);
            literal::complexFft(literalResult.data(), count, direction);
            ASSERT_EQ(ours, literalResult);
        }
    });
}

TEST_P(FftSize, BufferAlignmentDoesNotMatter) {
    forEachPath([&] {
        // Modules hand in float arrays at any 4-byte boundary.
        SCOPED_TRACE(::testing::Message() << "seed " << seed());
        const std::vector<float> input = noise(n() + 2, seed());
        std::vector<float> aligned(input);
        realFft(aligned.data(), n(), FFT_FORWARD, true);
        for (size_t offset = 1; offset < 4; ++offset) {
            SCOPED_TRACE(::testing::Message() << "offset " << offset << " floats");
            std::vector<float> storage(n() + 2 + offset);
            std::copy(input.begin(), input.end(), storage.begin() + static_cast<std::ptrdiff_t>(offset));
            realFft(storage.data() + offset, n(), FFT_FORWARD, true);
            ASSERT_TRUE(std::equal(aligned.begin(), aligned.end(), storage.begin() + static_cast<std::ptrdiff_t>(offset)));
        }
    });
}

#ifdef QSM_HAVE_FFTW
TEST_P(FftSize, MatchesFftw) {
    forEachPath([&] {
        SCOPED_TRACE(::testing::Message() << "seed " << seed());
        const unsigned size = n();
        float* real = fftwf_alloc_real(size);
        fftwf_complex* spectrum = fftwf_alloc_complex(size / 2 + 1);
        const fftwf_plan forward = fftwf_plan_dft_r2c_1d(static_cast<int>(size), real, spectrum, FFTW_ESTIMATE);
        const fftwf_plan backward = fftwf_plan_dft_c2r_1d(static_cast<int>(size), spectrum, real, FFTW_ESTIMATE);

        // Forward: our scaled bins are FFTW's X[k] * 2/n (X/n at DC and Nyquist).
        const std::vector<float> input = noise(size, seed());
        std::copy(input.begin(), input.end(), real);
        fftwf_execute(forward);
        std::vector<Complex> reference(size / 2 + 1);
        for (unsigned k = 0; k <= size / 2; ++k) reference[k] = Complex(spectrum[k][0], spectrum[k][1]);
        std::vector<float> buffer(input);
        buffer.resize(size + 2);
        realFft(buffer.data(), size, FFT_FORWARD, true);
        EXPECT_LT(relativeMaxError(buffer.data(), expectedBins(reference, size, true)), tolerance(size));

        // Inverse: FFTW's c2r sums both halves of the Hermitian spectrum, so it
        // takes our bins halved, DC and Nyquist whole and real.
        const std::vector<float> bins = noise(size + 2, seed() + 1);
        for (unsigned k = 0; k <= size / 2; ++k) {
            const bool edge = k == 0 || k == size / 2;
            spectrum[k][0] = edge ? bins[2 * k] : 0.5f * bins[2 * k];
            spectrum[k][1] = edge ? 0.0f : 0.5f * bins[2 * k + 1];
        }
        fftwf_execute(backward);
        std::vector<double> expected(real, real + size);
        buffer = bins;
        realFft(buffer.data(), size, FFT_INVERSE, false);
        EXPECT_LT(relativeMaxErrorReal(buffer.data(), expected), tolerance(size));

        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(backward);
        fftwf_free(real);
        fftwf_free(spectrum);
    });
}
#endif

INSTANTIATE_TEST_SUITE_P(EveryPowerOfTwo, FftSize,
                         ::testing::Values(4u, 8u, 16u, 32u, 64u, 128u, 256u, 512u, 1024u, 2048u, 4096u,
                                           8192u, 16384u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "N" + std::to_string(info.param);
                         });

TEST(FftPaths, ThePublicFunctionsTakeTheFastestPathTheProcessorRuns) {
    EXPECT_TRUE(fft_detail::pathRuns(Path::Scalar));
#if QSM_SIMD_SSE2
    EXPECT_TRUE(fft_detail::pathRuns(Path::Sse2));
#endif
    const Path expected = fft_detail::pathRuns(Path::Avx)    ? Path::Avx
                          : fft_detail::pathRuns(Path::Sse2) ? Path::Sse2
                                                             : Path::Scalar;
    EXPECT_EQ(fft_detail::chosenPath(), expected);
    // The dispatch passes everything through: same floats as the path itself.
    const std::vector<float> input = noise(2048 + 2, kSeed);
    std::vector<float> viaPublic(input), viaPath(input);
    ::realFft(viaPublic.data(), 2048, FFT_FORWARD, true);
    fft_detail::realFftOn(expected, viaPath.data(), 2048, FFT_FORWARD, true);
    EXPECT_EQ(viaPublic, viaPath);
    ::complexFft(viaPublic.data(), 1024, FFT_INVERSE);
    fft_detail::complexFftOn(expected, viaPath.data(), 1024, FFT_INVERSE);
    EXPECT_EQ(viaPublic, viaPath);
}

// Cases with exact answers, at the pack's smallest frame size.
constexpr unsigned kN = 256;
constexpr float kTol = 2e-6f;

TEST(FftKnownAnswers, ConstantGivesDcOnly) {
    std::vector<float> buffer(kN + 2, 1.0f);
    realFft(buffer.data(), kN, FFT_FORWARD, true);
    EXPECT_NEAR(buffer[0], 1.0f, kTol);
    for (unsigned i = 1; i < kN + 2; ++i) ASSERT_NEAR(buffer[i], 0.0f, kTol) << "float " << i;
}

TEST(FftKnownAnswers, CosineAndSineAtBinFive) {
    struct Case {
        const char* name;
        double (*wave)(double);
        float re, im;
    };
    const Case cases[] = {{"cos", [](double a) { return std::cos(a); }, 1.0f, 0.0f},
                          {"sin", [](double a) { return std::sin(a); }, 0.0f, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> buffer(kN + 2, 0.0f);
        for (unsigned t = 0; t < kN; ++t) buffer[t] = static_cast<float>(c.wave(2.0 * kPi * 5.0 * t / kN));
        realFft(buffer.data(), kN, FFT_FORWARD, true);
        for (unsigned k = 0; k <= kN / 2; ++k) {
            const float re = k == 5 ? c.re : 0.0f;
            const float im = k == 5 ? c.im : 0.0f;
            ASSERT_NEAR(buffer[2 * k], re, kTol) << "bin " << k;
            ASSERT_NEAR(buffer[2 * k + 1], im, kTol) << "bin " << k;
        }
    }
}

TEST(FftKnownAnswers, InverseOfSingleBins) {
    // Nyquist alone alternates; DC alone is constant; bin 5 alone is a cosine
    // of amplitude 1. Imaginary parts at DC and Nyquist are ignored.
    struct Case {
        const char* name;
        unsigned bin;
        double (*expected)(unsigned t);
    };
    const Case cases[] = {
        {"nyquist", kN / 2, [](unsigned t) { return t % 2 == 0 ? 1.0 : -1.0; }},
        {"dc", 0, [](unsigned) { return 1.0; }},
        {"bin 5", 5, [](unsigned t) { return std::cos(2.0 * kPi * 5.0 * t / kN); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> buffer(kN + 2, 0.0f);
        buffer[2 * c.bin] = 1.0f;
        if (c.bin == 0 || c.bin == kN / 2) buffer[2 * c.bin + 1] = 7.0f;
        realFft(buffer.data(), kN, FFT_INVERSE, false);
        for (unsigned t = 0; t < kN; ++t) ASSERT_NEAR(buffer[t], c.expected(t), kTol) << "t " << t;
    }
}

TEST(FftKnownAnswers, UnsupportedSizesLeaveTheBufferAlone) {
    const std::vector<float> input = noise(70000, kSeed);
    for (unsigned size : {0u, 1u, 2u, 3u, 6u, 12u, 1000u, 65536u}) {
        SCOPED_TRACE(::testing::Message() << "real size " << size);
        std::vector<float> buffer(input);
        realFft(buffer.data(), size, FFT_FORWARD, true);
        realFft(buffer.data(), size, FFT_INVERSE, true);
        ASSERT_EQ(buffer, input);
    }
    for (unsigned count : {0u, 1u, 3u, 24u, 32768u}) {
        SCOPED_TRACE(::testing::Message() << "complex count " << count);
        std::vector<float> buffer(input);
        complexFft(buffer.data(), count, 1);
        ASSERT_EQ(buffer, input);
    }
}

TEST(FftKnownAnswers, LargestRealSizeRoundTrips) {
    // n = 32768 runs the split pass up to the table's last quarter-turn
    // entries; it is outside the pack's frame sizes but within the transform's.
    constexpr unsigned n = REAL_FFT_MAX_SIZE;
    const std::vector<float> input = noise(n + 2, kSeed);
    std::vector<float> buffer(input);
    realFft(buffer.data(), n, FFT_FORWARD, true);
    realFft(buffer.data(), n, FFT_INVERSE, true);
    const float tol = static_cast<float>(tolerance(n));
    for (unsigned t = 0; t < n; ++t) ASSERT_NEAR(buffer[t], input[t], tol) << "t " << t;
}

}  // namespace

// The transforms: a scalar path, an SSE2 path on x86 (what every processor
// the DLL meets has), and an AVX path (fft_avx.cpp) taken when the processor
// reports AVX. The two vector paths are the same passes (fft_passes.h) on
// vectors of four and of eight floats; they reorder independent butterflies
// only, so their results equal the plain radix-2 algorithm's float for float
// (fft_passes.h says why, and where a zero's sign may differ).

#include "spectral/core/fft.h"

#include <cstring>

#include "spectral/core/cpu_features.h"
#include "spectral/core/fft_avx.h"
#include "spectral/core/fft_bit_reversal.h"
#include "spectral/core/fft_twiddle_table.h"
#include "spectral/core/simd_support.h"

#if QSM_SIMD_SSE2
#include <cstddef>
#include <utility>

#include "spectral/core/fft_passes.h"
#endif

namespace {

bool isPowerOfTwoIn(unsigned value, unsigned low, unsigned high) {
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

unsigned log2Of(unsigned powerOfTwo) {
    unsigned bits = 0;
    while ((1u << bits) < powerOfTwo) ++bits;
    return bits;
}

// ---------------------------------------------------------------------------
// Bit-reversal permutation of `count` complex values (count <= 2^16).

void bitReverseScalar(float* buffer, unsigned count) {
    const unsigned bits = log2Of(count);
    for (unsigned i = 1; i + 1 < count; ++i) {
        const unsigned j = fft_detail::reverseLowBits(i, bits);
        if (i < j) {
            // A complex value is 8 bytes; swap it as one.
            uint64_t a, b;
            std::memcpy(&a, buffer + 2 * i, 8);
            std::memcpy(&b, buffer + 2 * j, 8);
            std::memcpy(buffer + 2 * i, &b, 8);
            std::memcpy(buffer + 2 * j, &a, 8);
        }
    }
}

// ---------------------------------------------------------------------------
// Plain radix-2 stage: joins transforms of `half` complex values; the
// twiddle of offset m is entry m * (16384 / half), at the angle pi*m/half.

void radix2StageScalar(float* buffer, unsigned count, unsigned half, const float* twiddles, float sign) {
    const unsigned entryStep = 16384 / half;
    for (unsigned m = 0; m < half; ++m) {
        const float wr = twiddles[2 * m * entryStep];
        const float wi = twiddles[2 * m * entryStep + 1] * sign;
        for (unsigned i = m; i < count; i += 2 * half) {
            float* a = buffer + 2 * i;
            float* b = buffer + 2 * (i + half);
            const float tr = wr * b[0] - wi * b[1];
            const float ti = wi * b[0] + wr * b[1];
            b[0] = a[0] - tr;
            b[1] = a[1] - ti;
            a[0] += tr;
            a[1] += ti;
        }
    }
}

void butterfliesScalar(float* buffer, unsigned count, const float* twiddles, float sign) {
    for (unsigned half = 1; half < count; half *= 2) radix2StageScalar(buffer, count, half, twiddles, sign);
}


}  // namespace

namespace fft_detail {

#if QSM_SIMD_SSE2
using Sse2Fft = VectorFft<simd::Sse2>;
#endif

bool pathRuns(Path path) {
    switch (path) {
        case Path::Scalar:
            return true;
        case Path::Sse2:
#if QSM_SIMD_SSE2
            return true;
#else
            return false;
#endif
        case Path::Avx:
            return QSM_SIMD_AVX && cpuRunsAvx();
    }
    return false;
}

Path chosenPath() {
    static const Path chosen = pathRuns(Path::Avx) ? Path::Avx : pathRuns(Path::Sse2) ? Path::Sse2 : Path::Scalar;
    return chosen;
}

void complexFftOn(Path path, float* buffer, unsigned count, int32_t direction) {
    if (!isPowerOfTwoIn(count, COMPLEX_FFT_MIN_COUNT, COMPLEX_FFT_MAX_COUNT)) return;
    const float* twiddles = fftTwiddleTable();
#if QSM_SIMD_AVX
    if (path == Path::Avx && count >= AVX_FFT_MIN_COUNT) {
        complexFftAvx(buffer, count, direction == -1, twiddles);
        return;
    }
#endif
#if QSM_SIMD_SSE2
    if (path != Path::Scalar && count >= Sse2Fft::kMinCount) {
        Sse2Fft::complexFft(buffer, count, direction == -1, twiddles);
        return;
    }
#endif
    (void)path;
    bitReverseScalar(buffer, count);
    butterfliesScalar(buffer, count, twiddles, direction == -1 ? -1.0f : 1.0f);
}

void realFftOn(Path path, float* buffer, unsigned n, int32_t direction, bool scale) {
    if (!isPowerOfTwoIn(n, REAL_FFT_MIN_SIZE, REAL_FFT_MAX_SIZE)) return;
    const float* twiddles = fftTwiddleTable();
    const unsigned half = n / 2;              // complex values of the inner transform
    const unsigned tableStep = 16384 / half;  // entry i * tableStep is at 2*pi*i/n

    if (direction == 1) {
        const float d = scale ? 1.0f / static_cast<float>(n) : 0.5f;
        complexFftOn(path, buffer, half, 1);
        // Split the transform of the even/odd interleaved samples into the
        // bins of the real sequence; pairs (i, half - i) are done together.
        // The vector loops take their twiddles from the stage table, which
        // covers FFT_STAGE_MIN_HALF..FFT_STAGE_MAX_HALF; other sizes take the
        // scalar loop.
        unsigned i = 1;
        const bool staged = half >= FFT_STAGE_MIN_HALF && half <= FFT_STAGE_MAX_HALF;
#if QSM_SIMD_AVX
        if (path == Path::Avx && staged) i = splitPassAvx(buffer, half, d);
#endif
#if QSM_SIMD_SSE2
        if (path == Path::Sse2 && staged) i = Sse2Fft::splitPass(buffer, half, d);
#endif
        for (; i <= half / 2; ++i) {
            const unsigned j = half - i;
            const float c = twiddles[2 * i * tableStep];
            const float s = twiddles[2 * i * tableStep + 1];
            const float are = buffer[2 * j], aim = buffer[2 * j + 1];
            const float bre = buffer[2 * i], bim = buffer[2 * i + 1];
            const float p = (are - bre) * d;
            const float q = (aim + bim) * d;
            const float r = (are + bre) * d;
            const float u = (bim - aim) * d;
            const float t1 = c * p + s * q;
            const float t2 = c * q - s * p;
            buffer[2 * i] = t2 + r;
            buffer[2 * i + 1] = -(t1 + u);
            buffer[2 * j] = r - t2;
            buffer[2 * j + 1] = u - t1;
        }
        const float a = buffer[0];
        const float b = buffer[1];
        buffer[n] = (a - b) * d;
        buffer[n + 1] = 0.0f;
        buffer[0] = (a + b) * d;
        buffer[1] = 0.0f;
    } else {
        // Merge the bins back into the transform of the interleaved samples.
        unsigned i = 1;
        const bool staged = half >= FFT_STAGE_MIN_HALF && half <= FFT_STAGE_MAX_HALF;
#if QSM_SIMD_AVX
        if (path == Path::Avx && staged) i = mergePassAvx(buffer, half);
#endif
#if QSM_SIMD_SSE2
        if (path == Path::Sse2 && staged) i = Sse2Fft::mergePass(buffer, half);
#endif
        for (; i <= half / 2; ++i) {
            const unsigned j = half - i;
            const float c = twiddles[2 * i * tableStep];
            const float s = twiddles[2 * i * tableStep + 1];
            const float are = buffer[2 * j], aim = buffer[2 * j + 1];
            const float bre = buffer[2 * i], bim = buffer[2 * i + 1];
            const float p = (are - bre) * -0.5f;
            const float q = (aim + bim) * 0.5f;
            const float r = (are + bre) * 0.5f;
            const float u = (aim - bim) * 0.5f;
            const float u1 = c * p - s * q;
            const float u2 = c * q + s * p;
            buffer[2 * i] = u2 + r;
            buffer[2 * i + 1] = u1 + u;
            buffer[2 * j] = r - u2;
            buffer[2 * j + 1] = u1 - u;
        }
        const float a = buffer[0];
        const float b = buffer[n];
        buffer[0] = b + a;
        buffer[1] = a - b;
        complexFftOn(path, buffer, half, -1);
    }
}

}  // namespace fft_detail

void complexFft(float* buffer, unsigned count, int32_t direction) {
    fft_detail::complexFftOn(fft_detail::chosenPath(), buffer, count, direction);
}

void realFft(float* buffer, unsigned n, int32_t direction, bool scale) {
    fft_detail::realFftOn(fft_detail::chosenPath(), buffer, n, direction, scale);
}

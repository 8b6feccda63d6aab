// The transforms written out literally, one radix-2 butterfly at a time in
// the textbook order, as the yardstick for the optimised ones in
// spectral/core/fft.cpp: both must give the same floats.
#pragma once

#include <cstdint>

#include "spectral/core/fft.h"
#include "spectral/core/fft_twiddle_table.h"

namespace literal {

inline bool isPowerOfTwoIn(unsigned value, unsigned low, unsigned high) {
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

inline void complexFft(float* buffer, unsigned count, int32_t direction) {
    if (!isPowerOfTwoIn(count, COMPLEX_FFT_MIN_COUNT, COMPLEX_FFT_MAX_COUNT)) return;
    const float* twiddles = ::fftTwiddleTable();
    const unsigned floats = 2 * count;

    // Bit-reversal permutation; i and j count floats, two per complex value.
    unsigned j = 0;
    for (unsigned i = 0; i < floats - 1; i += 2) {
        if (j > i) {
            const float re = buffer[j];
            const float im = buffer[j + 1];
            buffer[j] = buffer[i];
            buffer[j + 1] = buffer[i + 1];
            buffer[i] = re;
            buffer[i + 1] = im;
        }
        unsigned k = floats / 2;
        while (k >= 2 && j >= k) {
            j -= k;
            k /= 2;
        }
        j += k;
    }

    // Radix-2 butterflies. `span` is the distance in floats between the two
    // values of a butterfly (half the size of the transforms being joined);
    // the twiddle of offset m is at the angle pi * (m/2) / (span/2), which is
    // entry (m/2) * 2 * (16384/span) of the 2*pi/32768 table.
    const float sign = direction == -1 ? -1.0f : 1.0f;
    for (unsigned span = 2; span < floats; span *= 2) {
        const unsigned tableStep = 2 * (16384 / span);
        for (unsigned m = 0; m < span - 1; m += 2) {
            const unsigned entry = (m / 2) * tableStep;
            const float wr = twiddles[2 * entry];
            const float wi = twiddles[2 * entry + 1] * sign;
            for (unsigned i = m; i < floats; i += 2 * span) {
                const unsigned k = i + span;
                const float tr = wr * buffer[k] - wi * buffer[k + 1];
                const float ti = wi * buffer[k] + wr * buffer[k + 1];
                buffer[k] = buffer[i] - tr;
                buffer[k + 1] = buffer[i + 1] - ti;
                buffer[i] += tr;
                buffer[i + 1] += ti;
            }
        }
    }
}

inline void realFft(float* buffer, unsigned n, int32_t direction, bool scale) {
    if (!isPowerOfTwoIn(n, REAL_FFT_MIN_SIZE, REAL_FFT_MAX_SIZE)) return;
    const float* twiddles = ::fftTwiddleTable();
    const unsigned half = n / 2;            // complex values of the inner transform
    const unsigned tableStep = 16384 / half;  // entry i * tableStep is at 2*pi*i/n

    if (direction == 1) {
        const float d = scale ? 1.0f / static_cast<float>(n) : 0.5f;
        complexFft(buffer, half, 1);
        // Split the transform of the even/odd interleaved samples into the
        // bins of the real sequence; pairs (i, half - i) are done together.
        for (unsigned i = 1; i <= half / 2; ++i) {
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
        for (unsigned i = 1; i <= half / 2; ++i) {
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
        complexFft(buffer, half, -1);
    }
}

}  // namespace literal

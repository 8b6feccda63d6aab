// The pack's fast Fourier transform: an in-place radix-2 complex transform
// and the real transform built on it.
//
// Real-time contract: both transforms work in place on the caller's buffer,
// never allocate, lock or call the C library, and read only the load-time
// twiddle table (fft_twiddle_table.h). They keep no state, so any thread may
// run them on its own buffers at any time.
#pragma once

#include <cstdint>

constexpr int32_t FFT_FORWARD = 1;
constexpr int32_t FFT_INVERSE = -1;

// Smallest and largest transform sizes the two functions accept.
constexpr unsigned COMPLEX_FFT_MIN_COUNT = 2;
constexpr unsigned COMPLEX_FFT_MAX_COUNT = 16384;
constexpr unsigned REAL_FFT_MIN_SIZE = 4;
constexpr unsigned REAL_FFT_MAX_SIZE = 32768;

// Transforms `count` interleaved complex values (2 * count floats) in place:
// Z[k] = sum over t of z[t] * e^(+i*2*pi*k*t/count) for direction 1 (FFT_FORWARD),
// the same with e^(-i...) for -1. Not scaled. `count` must be a power of two
// from 2 to 16384; any other count leaves the buffer untouched.
void complexFft(float* buffer, unsigned count, int32_t direction);

// Real transform of `n` points in place; the buffer holds n + 2 floats.
//
// Direction 1 (FFT_FORWARD): n real samples become the n/2 + 1 bins
// k = 0..n/2, bin k as a complex value at floats 2k and 2k + 1. With
// X[k] = sum x[t] * e^(-i*2*pi*k*t/n):
//   scale true:  bin 0 = X[0]/n, bin n/2 = X[n/2]/n, other bins 2*X[k]/n, so
//                a cosine of amplitude A at bin k reads (A, 0) and a sine (0, -A);
//   scale false: n/2 times that (bin 0 = X[0]/2, other bins X[k]).
// The imaginary parts of bins 0 and n/2 are written as 0.
//
// Any other direction (the pack passes FFT_INVERSE): bins 0..n/2 become
// x[t] = Re(B0) + Re(Bn/2)*(-1)^t + sum over 0<k<n/2 of Re(Bk*e^(+i*2*pi*k*t/n)),
// the exact inverse of a scaled forward transform. `scale` is not used, the
// imaginary parts of bins 0 and n/2 are ignored and floats n and n + 1 are
// left as they were.
//
// `n` must be a power of two from 4 to 32768 (the pack uses 256 to 16384);
// any other size leaves the buffer untouched.
void realFft(float* buffer, unsigned n, int32_t direction, bool scale);

// The instruction-set paths behind the two functions above. They give the
// same floats for finite inputs (the sign of a zero aside); the functions
// above take the fastest the processor runs. Named here for the tests and
// benchmarks, which run each path on its own.
namespace fft_detail {

enum class Path { Scalar, Sse2, Avx };

// True when this build has the path and the processor runs it.
bool pathRuns(Path path);

// The path complexFft() and realFft() take on this processor.
Path chosenPath();

// complexFft() and realFft() on `path`, which must run (pathRuns).
void complexFftOn(Path path, float* buffer, unsigned count, int32_t direction);
void realFftOn(Path path, float* buffer, unsigned n, int32_t direction, bool scale);

}  // namespace fft_detail

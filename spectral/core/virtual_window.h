// The frequency-domain raised-cosine window: multiplying a block by the
// periodic Hann window 1 - cos(2*pi*t/N) is, on its bins, the three-tap
// convolution Y[k] = X[k] - 0.5*X[k-1] - 0.5*X[k+1]. A frame is one-sided:
// bins 1..N/2-1 hold 2*X[k]/N but DC and Nyquist only X/N, so next to an end
// bin the convolution needs that end bin twice. The rule:
//   1. Y[k] = X[k] - 0.5*X[k-1] - 0.5*X[k+1] for k = 0..B-1, with the
//      bins outside the frame (X[-1], X[B]) counted as 0;
//   2. Y[B-2] += -0.5*conj(X[B-1])  (Nyquist's second share, into its inner
//      neighbour);
//   3. Y[1] += -0.5*conj(X[0])      (DC's second share, into bin 1).
// The end bins themselves see only their one inner neighbour: their real
// parts come out exact, and their imaginary parts, which carry no signal
// (the inverse transform ignores them), keep a share of the neighbour's.
// VirtWin applies it to incoming frames and RndGen to its running noise sum;
// both fold the end bins the same way, which is why the rule lives here once.
// They round the interior differently: VirtWin takes one neighbour at a time,
// (X[k] - 0.5*X[k-1]) - 0.5*X[k+1], RndGen sums the neighbours first,
// X[k] - 0.5*(X[k+1] + X[k-1]).
//
// Real-time contract: one pass over the bins, no allocation, no lock.
#pragma once

// Windows the `bins` interleaved complex values (re, im) of `in` into `out`
// (2 * bins floats each). `in` and `out` must not overlap. bins 0 writes
// nothing; bins 1 copies the single bin.
void applyVirtualWindow(const float* in, float* out, int bins);

// The same window with the neighbours of each bin summed first,
// X[k] - 0.5*(X[k+1] + X[k-1]): RndGen's form.
void applyVirtualWindowSummed(const float* in, float* out, int bins);

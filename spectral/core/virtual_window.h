// The frequency-domain raised-cosine window: multiplying a block by the
// periodic Hann window 1 - cos(2*pi*t/N) is, on its bins, the three-tap
// convolution Y[k] = X[k] - 0.5*X[k-1] - 0.5*X[k+1]. A one-sided frame holds
// only bins 0..N/2, so the neighbours that lie beyond either end are the
// mirror images of the end bins: bin -1 is conj(bin 1) and bin N/2+1 is
// conj(bin N/2-1). This rule folds them back one way only:
//   1. Y[k] = X[k] - 0.5*X[k-1] - 0.5*X[k+1] for k = 0..B-1, with the
//      bins outside the frame (X[-1], X[B]) counted as 0;
//   2. Y[B-2] += -0.5*conj(X[B-1])  (the Nyquist bin's image into its inner
//      neighbour);
//   3. Y[1] += -0.5*conj(X[0])      (the DC bin's image into bin 1).
// So the end bins themselves see only their one inner neighbour. VirtWin
// applies it to incoming frames and RndGen to its running noise sum; both
// must agree bin for bin, which is why the rule lives here once.
//
// Real-time contract: one pass over the bins, no allocation, no lock.
#pragma once

// Windows the `bins` interleaved complex values (re, im) of `in` into `out`
// (2 * bins floats each). `in` and `out` must not overlap. bins 0 writes
// nothing; bins 1 copies the single bin.
void applyVirtualWindow(const float* in, float* out, int bins);

#include "spectral/core/virtual_window.h"

namespace {

// Steps 2 and 3: the second, conjugated share of each end bin goes into its
// inner neighbour (Nyquist first, then DC). bins >= 2.
void foldEndBins(const float* in, float* out, int bins) {
    const int last = bins - 1;
    out[2 * (last - 1)] -= 0.5f * in[2 * last];
    out[2 * (last - 1) + 1] += 0.5f * in[2 * last + 1];
    out[2] -= 0.5f * in[0];
    out[3] += 0.5f * in[1];
}

// Step 1: interior bins see both neighbours, the end bins one. VirtWin
// subtracts the neighbours one after the other; RndGen sums them first. The
// two orders round differently, and each module keeps its own.
template <bool NeighboursSummed>
void windowBins(const float* in, float* out, int bins) {
    if (bins <= 0) return;
    if (bins == 1) {
        out[0] = in[0];
        out[1] = in[1];
        return;
    }
    const int last = bins - 1;
    out[0] = in[0] - 0.5f * in[2];
    out[1] = in[1] - 0.5f * in[3];
    for (int k = 1; k < last; ++k) {
        const float* x = in + 2 * k;
        if (NeighboursSummed) {
            out[2 * k] = x[0] - 0.5f * (x[2] + x[-2]);
            out[2 * k + 1] = x[1] - 0.5f * (x[3] + x[-1]);
        } else {
            out[2 * k] = x[0] - 0.5f * x[-2] - 0.5f * x[2];
            out[2 * k + 1] = x[1] - 0.5f * x[-1] - 0.5f * x[3];
        }
    }
    out[2 * last] = in[2 * last] - 0.5f * in[2 * last - 2];
    out[2 * last + 1] = in[2 * last + 1] - 0.5f * in[2 * last - 1];
    foldEndBins(in, out, bins);
}

}  // namespace

void applyVirtualWindow(const float* in, float* out, int bins) { windowBins<false>(in, out, bins); }

void applyVirtualWindowSummed(const float* in, float* out, int bins) { windowBins<true>(in, out, bins); }

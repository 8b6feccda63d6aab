// The peak model of the frame modules: a spectrum seen as a set of sinusoidal
// peaks. A stationary sinusoid of amplitude A and start phase theta at the
// fractional bin k + d shows, in a frame of the centred Hann window, at bin
// k + m the value A e^(i theta) e^(i pi d) (-1)^m H(d - m), with
// H(y) = sin(pi y) / (pi y (1 - y^2)) the window's response in bins
// (H(0) = 1, H(0.5) = 0.848826, H(1) = 0.5). Phases are in turns.
//
// The pieces: estimatePeakOffset (where between bins a peak lies),
// correctPeakAmplitude (the window's scalloping undone), measurePeak (offset,
// amplitude and start phase of a peak bin), fillHannPeakKernel and placePeak
// (one ideal peak drawn into a frame), and PeakSet with analysePeaks and
// resynthesizePeaks (capture every peak of a frame, then redraw them, moved by
// a pitch ratio, with their phases advanced hop by hop).
//
// Frames are interleaved (re, im) float arrays of `bins` bins, 129..8193.
//
// Real-time contract: nothing here allocates, locks or does I/O. A PeakSet is
// three fixed arrays of MAX_FRAME_BINS floats and a kernel, held inside its
// module; analysis costs one square root per neighbour and one arctangent per
// peak, drawing 33 complex multiply-adds per peak.
#pragma once

#include <cstdint>

#include "spectral/core/cis_table.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/shift_kernel.h"

// 2 (1 - H(0.5)): dividing a peak's magnitude by 1 - |d| * this undoes the
// Hann window's scalloping linearly, from 1 at d = 0 to H(0.5) at |d| = 0.5.
constexpr float PEAK_AMPLITUDE_CORRECTION = 0.30234727f;

// The offset of a peak from its centre bin, -0.5..0.5, from the magnitudes
// (not powers) of the bin and its two neighbours: the parabolic estimate
// corrected through PeakOffsetTable. Equal-sided or flat input (a zero
// curvature) gives 0, an estimate beyond +-0.5 gives +-0.5, and a NaN
// anywhere acts as an estimate of 0.
float estimatePeakOffset(float left, float centre, float right);

// A peak magnitude at offset d from its bin, corrected for the scalloping.
inline float correctPeakAmplitude(float magnitude, float offset) {
    const float a = offset < 0.0f ? -offset : offset;
    return magnitude / (1.0f - a * PEAK_AMPLITUDE_CORRECTION);
}

// What the model reads from one peak bin.
struct PeakMeasure {
    float offset;     // bins from the peak bin, -0.5..0.5
    float amplitude;  // corrected magnitude
    float phase;      // the sinusoid's phase at the block start, turns in [0, 1)
};

// Measures the peak at a bin of value (re, im) whose neighbours have the
// powers leftPower and rightPower (0 for a neighbour outside the frame).
PeakMeasure measurePeak(float re, float im, float leftPower, float rightPower);

// A bin is a peak when its power exceeds the power below it and reaches the
// power above it (of a flat top only the lowest bin counts; NaN never does).
inline bool isPeak(float below, float power, float above) { return power > below && power >= above; }

// Sets the taps of `kernel` to one unit Hann peak at offset x from the centre
// bin, -1 < x < 1: tap j = (-1)^(j-16) (cos pi x, sin pi x) H(x + 16 - j),
// each tap from the closed form with its whole part kept exact. x = 0 (and a
// NaN, or an x within 1e-12 of 0) gives its limit, the three taps
// (-0.5, 1, -0.5); a whole part of x is dropped.
void fillHannPeakKernel(ShiftKernel& kernel, float x);

// What becomes of the taps of a peak that reach past either end of the frame.
enum class PeakEdge {
    Fold,  // conjugated and folded back (addFoldedBin), as a real signal's spectrum
    Drop,  // left out
};

// Adds the kernel's taps times the complex amplitude `a` around bin t (tap j
// on bin t - 16 + j).
void placePeak(float* out, int32_t bins, int32_t t, Phasor a, const ShiftKernel& kernel,
               PeakEdge edge = PeakEdge::Fold);

// The peaks of one captured frame, one entry per bin, and their redrawing.
struct PeakSet {
    PeakSet();
    PeakSet(const PeakSet&) = delete;
    PeakSet& operator=(const PeakSet&) = delete;

    // Every peak gone.
    void clear();

    // Replaces the entries of bins 0..bins-1 with the peaks of `frame`: at a
    // peak bin its measure, elsewhere amplitude 0.
    void analysePeaks(const float* frame, int32_t bins);

    // Overwrites out[0..bins-1] with every peak moved to (i + offset) *
    // pitchRatio bins, drawn with its current phase, then advances that phase
    // by one hop of a stream with the given overlap (position / overlap
    // turns). An overlap <= 0 (no estimate) leaves the phases as they are. A
    // peak whose new position is not inside the frame (including a position
    // that is not finite) is not drawn; its phase still advances.
    void resynthesizePeaks(float* out, int32_t bins, int32_t overlap);

    float peakAmplitude[MAX_FRAME_BINS];
    float peakOffset[MAX_FRAME_BINS];
    float peakPhase[MAX_FRAME_BINS];
    // The factor applied to every peak position on redrawing (1 = in place).
    float pitchRatio;
    // Scratch taps for the drawing.
    ShiftKernel kernel;
};

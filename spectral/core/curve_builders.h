// Turning a breakpoint curve into one value per frequency bin.
//
// The curve is evaluated along the OctaveAxis: bin k of K bins stands for the
// fraction a = k/(K - 1) of the Nyquist frequency and is given the curve's
// value at the axis position of a. Between breakpoints the curve follows one
// of the CurveMode shapes; in CURVE_SINGLE_BINS there is no curve at all, each
// point sets the one bin it falls on and the bins between points take a
// neutral value.
//
// Everything is single-precision arithmetic. The values are finite whenever
// the points are: a zero-width segment (two points sharing an x, which only
// PhaseShift allows) evaluates to its right-hand y, and a parabola through
// two points that share an x is replaced by the segment's chord.
//
// Real-time contract: nothing here allocates; the walker reads the caller's
// curve and the builders hand each value to the caller's callbacks. A build
// costs one log2f per bin above the linear part of the axis, and the segment
// search walks forward from the previous bin's segment, so a build is linear
// in bins plus points.
#pragma once

#include <cstdint>

#include "spectral/core/curve_point.h"
#include "spectral/core/octave_axis.h"

enum CurveMode : int32_t {
    CURVE_LINEAR = 0,     // straight lines between neighbouring points
    CURVE_BLENDED = 1,    // chords blended with the points' tangents, smooth joins
    CURVE_QUADRATIC = 2,  // blend of the two three-point parabolas over the segment
    CURVE_SINGLE_BINS = 3 // no curve: each point sets one bin
};

// The curve's value at position p on segment s (from point s to point s + 1;
// 0 <= s <= pointCount - 2), in CURVE_LINEAR, CURVE_BLENDED or
// CURVE_QUADRATIC. Any other mode value is taken as CURVE_LINEAR.
float curveSegmentValue(const Curve& curve, int32_t segment, float p, int32_t mode);

// The curve's value at rising positions: the segment index found for one
// position is where the search for the next one starts.
class CurveWalker {
public:
    // The curve needs at least two points.
    CurveWalker(const Curve& curve, int32_t mode) : curve_(curve), mode_(mode), segment_(0) {}

    // The value at p; p must not fall below the previous call's p.
    float curveValueAt(float p) {
        const CurvePoint* points = curve_.points;
        const int32_t last = curve_.pointCount - 1;
        if (p >= points[segment_].x) {
            while (segment_ < last) {
                ++segment_;
                if (p < points[segment_].x) break;
            }
            --segment_;
        }
        return curveSegmentValue(curve_, segment_, p, mode_);
    }

private:
    const Curve& curve_;
    int32_t mode_;
    int32_t segment_;
};

// Calls out(k, v) for k = 0..bins - 1 with the curve value v at bin k, in
// modes 0-2. Writes nothing when the curve has fewer than two points or
// there are fewer than two bins.
template <class Out>
void buildCurveBins(const Curve& curve, int32_t mode, int32_t octaves, int32_t bins, Out&& out) {
    if (curve.pointCount < 2 || curve.pointCount > MAX_CURVE_POINTS || bins < 2) return;
    const OctaveAxis axis(octaves);
    const float step = 1.0f / static_cast<float>(bins - 1);
    CurveWalker walker(curve, mode);
    for (int32_t k = 0; k < bins; ++k) {
        const float a = static_cast<float>(k) * step;
        out(k, walker.curveValueAt(axis.position(a)));
    }
}

// CURVE_SINGLE_BINS: each point j in order lands on bin B = (K - 1) * a,
// truncated, where a is the fraction at the point's x; it takes that bin, or
// the bin after the previous point's when that is higher, through
// point(k, y). The bins skipped since the previous point get gap(k). Bins
// after the last point's bin are not written, and nothing is written at or
// beyond bin K: of points crowded at the top, the first to land on the last
// bin keeps it and the rest are dropped.
template <class PointOut, class GapOut>
void buildSingleBins(const Curve& curve, int32_t octaves, int32_t bins, PointOut&& point, GapOut&& gap) {
    if (curve.pointCount < 1 || curve.pointCount > MAX_CURVE_POINTS || bins < 2) return;
    const OctaveAxis axis(octaves);
    const float lastBin = static_cast<float>(bins - 1);
    int32_t next = 0;
    for (int32_t j = 0; j < curve.pointCount && next < bins; ++j) {
        const float where = lastBin * axis.fraction(curve.points[j].x);
        // Saturating truncation: a fraction outside 0..1 stays inside the bins.
        const int32_t bin = where >= lastBin ? bins - 1 : (where > 0.0f ? static_cast<int32_t>(where) : 0);
        for (; next < bin; ++next) gap(next);
        point(next, curve.points[j].y);
        ++next;
    }
}

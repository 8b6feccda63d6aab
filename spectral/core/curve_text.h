// CurveString: the text form of a breakpoint curve, a run of (x,y) groups such
// as "(-5,-5)(0,2.5)(5,5)". x runs from -5 (0 Hz, or the lowest level) to 5
// (Nyquist, or the highest level) in rising order, starting at -5 and ending
// at 5; y runs from -5 to 5 and is clamped there. At most MAX_CURVE_POINTS
// groups are read; the text after the last one read is not looked at.
//
// Each module reads the text with its own CurveTextFormat: the maps of x and
// y into its units, whether two points may share an x, and what an empty
// text does. A text that breaks a rule gives no curve (pointCount 0), except
// that where the format says so an empty text leaves the curve as it was.
//
// Real-time contract: the modules parse only when their curve pin changes,
// on the audio thread. Parsing writes into the caller's Curve and never
// allocates, whatever the length of its numbers (decimal_reader.h reads
// each into a fixed buffer on the stack).
#pragma once

#include <cstddef>

#include "plugin_framework/wire/wide_text.h"
#include "spectral/core/curve_point.h"

// Text units of a curve.
constexpr float CURVE_TEXT_MIN = -5.0f;
constexpr float CURVE_TEXT_MAX = 5.0f;

struct CurveTextFormat {
    // mapped x = x * xScale + xOffset, mapped y = y * yScale + yOffset, in
    // float; x = -5 maps to exactly 0 and x = 5 to exactly endX.
    float xScale;
    float xOffset;
    float yScale;
    float yOffset;
    float endX;
    // Two successive points may share an x (PhaseShift's phase steps).
    bool equalXAllowed;
    // An empty text leaves the curve and its count as they were.
    bool emptyTextKeepsCurve;
};

// x onto the axis position 0..1; y onto a display position 0..1.
constexpr CurveTextFormat ENVGEN_CURVE_FORMAT{0.1f, 0.5f, 0.1f, 0.5f, 1.0f, false, false};
constexpr CurveTextFormat ENVMOD_CURVE_FORMAT{0.1f, 0.5f, 0.1f, 0.5f, 1.0f, false, false};
constexpr CurveTextFormat SPECGEN_CURVE_FORMAT{0.1f, 0.5f, 0.1f, 0.5f, 1.0f, false, false};
// y onto a phase of -0.5..0.5 turns; phase steps allowed.
constexpr CurveTextFormat PHASESHIFT_CURVE_FORMAT{0.1f, 0.5f, 0.1f, 0.0f, 1.0f, true, true};
// x onto the transfer table index 0..2047; y onto an output level 0..1.
constexpr CurveTextFormat COMP_CURVE_FORMAT{204.7f, 1023.5f, 0.1f, 0.5f, 2047.0f, false, false};
// y onto a gain position 0..2 (1 is unity gain).
constexpr CurveTextFormat SPFLT_CURVE_FORMAT{0.1f, 0.5f, 0.2f, 1.0f, 1.0f, false, false};
constexpr CurveTextFormat FILTSPLIT_CURVE_FORMAT{0.1f, 0.5f, 0.2f, 1.0f, 1.0f, false, false};

// Parses text[0..length) into curve.points and stores curve.pointCount:
// the number of points on success, 0 on failure (unchanged for an empty text
// when the format says so). Points written before a failure stay in the
// array but are not counted. Never yields a point that is not finite.
bool parseCurveText(const WChar16* text, size_t length, const CurveTextFormat& format, Curve& curve);

inline bool parseCurveText(const WString16& text, const CurveTextFormat& format, Curve& curve) {
    return parseCurveText(text.data(), text.size(), format, curve);
}

// Locale-free reading of a number from UTF-16 text, with the grammar of the C
// library's wide-to-double conversion: leading white space is skipped, then
// the longest prefix that forms a number is used and the rest is ignored. A
// number is an optional sign followed by decimal digits with an optional
// point and exponent ("12", "-.5", "3.e2"), hexadecimal digits after "0x"
// with an optional point and binary exponent ("0x1.8p3"), "inf", "infinity"
// or "nan" with an optional "(chars)" (letters case-insensitive). Text with
// no number reads as 0.
//
// The C library's own conversion depends on the locale (the decimal point)
// and, through wchar_t, on the platform; this one reads the same text the
// same way everywhere. Decimal and hexadecimal digits are converted with
// correct rounding to double, as the C library does, so a curve read on any
// platform gives the same bits.
//
// Real-time contract: never allocates, takes no lock and does no I/O. The
// number's significant digits go into a fixed buffer on the stack (the first
// 800 decimal or 32 hexadecimal ones, then one non-zero digit standing for
// any non-zero digit beyond them, which keeps the rounding exact) with an
// explicit exponent, whatever the number's length. Curve texts are read with
// it when a curve pin changes (curve_text.h).
#pragma once

#include <cstddef>

#include "plugin_framework/wire/wide_text.h"

struct DecimalRead {
    double value;   // 0 when no number was found; +-inf when it overflows
    size_t length;  // code units used, white space included; 0 when no number
};

// Reads the number at the start of text[0..length).
DecimalRead readDecimal(const WChar16* text, size_t length);

// A double rounded to the nearest float (ties to even), with overflow going
// to infinity: the conversion itself is undefined for out-of-range values.
float roundToFloat(double value);

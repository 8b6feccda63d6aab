#pragma once
// The spectrum display's dump of the frame it shows: three files named after
// a base name (a UTF-16 text; see file_path.h):
//   base.wav       two channels, one sample frame per bin: the magnitude and
//                  the phase / pi (-1..1), 32-bit float at 44100 Hz;
//   base.txt       a text listing: a header, one line per bin (index, a bar
//                  of 0..10 asterisks for the magnitude up to 1, re, im,
//                  magnitude, phase in radians) and a trailer;
//   base_IFFT.wav  the frame's inverse transform, one channel of N samples,
//                  written only when the bin count is that of a valid frame
//                  (N = 2 (bins - 1) a power of two from 256 to 16384).
// Files that cannot be written are skipped; the dump goes on with the next.
// Each file replaces its earlier version only once complete: a failed file
// leaves the earlier one as it was (file_replacement.h).
//
// Not real-time: allocates and writes its files synchronously, blocking the
// caller (the GUI thread) until done; about 64 KB per WAV file and 650 KB of
// listing for the largest frame.
#include "plugin_framework/wire/wide_text.h"

// bins: binCount pairs of floats (re, im). Nothing is written for no bins or
// an empty name.
void writeSpectrumDump(const float* bins, int binCount, const WString16& baseName);

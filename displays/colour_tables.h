// The sRGB transfer curve as a table: a colour byte (0..255) to linear light
// (0..1). Built while the library loads, before any other load-time table or
// registration needs it, and only read afterwards.
#pragma once

constexpr int SRGB_TABLE_SIZE = 256;

// Entry i: c = i/255; c/12.92 up to c = 0.0404482362771082, else
// ((c + 0.055)/1.055)^2.4; entry 0 is 0 and entry 255 is 1.
const float* srgbToLinearTable();

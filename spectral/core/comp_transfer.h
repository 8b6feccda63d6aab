// Comp's transfer table: the output level for input levels 0..1 in 2047
// steps, filled from a curve whose x is already a table index (0..2047).
//
// The table is filled segment by segment rather than entry by entry: each
// segment is evaluated at X = x0, x0 + 1, ... (below x1, or below x1 + 1 for
// the last segment) and the value lands at index X truncated, so an entry
// holds the curve at some X in [k, k + 1). Where segments meet, the later one
// overwrites. Values are stored unclamped: an overshoot of the smooth modes
// below 0 is a negative gain.
//
// Real-time contract: nothing here allocates; the table is the caller's
// (2048 floats, Comp's is inside its object). A fill costs about 2048 curve
// evaluations and is meant for a curve or mode change; a lookup costs two
// loads and a blend.
#pragma once

#include <cstdint>

#include "spectral/core/curve_point.h"

constexpr int32_t COMP_TRANSFER_SIZE = 2048;

// Fills table[0..2047] from the curve in modes 0-2 (any other mode value as
// CURVE_LINEAR). Writes nothing when the curve has fewer than two points or
// its points leave the table's index range.
void buildTransferTable(const Curve& curve, int32_t mode, float* table);

// The table at the level x: x is clamped to 0..1 (NaN reads as 0), then the
// entries around x * 2047 are blended linearly.
float lookupTransfer(const float* table, float x);

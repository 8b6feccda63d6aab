#pragma once
// AiffRateTable: the 10-byte sample-rate field of an AIFF "COMM" chunk (an
// 80-bit IEEE extended number, big-endian) for each of the 19 rates the
// writer supports. Built once while the library loads, read-only afterwards.
#include <cstdint>

constexpr int AIFF_RATE_COUNT = 19;

// Fills the table (idempotent). Returns the number of entries.
int buildAiffRateTable();
// The field for `rate`, or null when the rate is not in the table (or the
// table is not built yet).
const uint8_t* aiffRateField(int32_t rate);

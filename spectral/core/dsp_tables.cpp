// The process-wide DSP tables: storage, builders and the load-time build.
//
// The tables are built while the library loads, in the order phasors, level
// tables, twiddles, peak offsets, and never written again. A static object below triggers
// the build during static initialisation; every accessor also goes through
// the same function-local static, so a reader running in another static
// initialiser (whose order against this file is not fixed) still finds the
// tables complete. After the first call the guard is one load and a branch.

#include <cmath>

#include "spectral/core/cis_table.h"
#include "spectral/core/fft_twiddle_table.h"
#include "spectral/core/level_tables.h"
#include "spectral/core/peak_offset_table.h"

float cis_detail::entries[2 * (CIS_TABLE_SIZE + 1)];

namespace {

float levelToPositionData[LEVEL_TABLE_SIZE];
float positionToLevelData[LEVEL_TABLE_SIZE];
float twiddleData[2 * FFT_TWIDDLE_COUNT];
float peakOffsetData[PEAK_OFFSET_TABLE_SIZE];
// Stage `half` starts at float 2 * (half - FFT_STAGE_MIN_HALF).
float stageTwiddleData[2 * (2 * FFT_STAGE_MAX_HALF - FFT_STAGE_MIN_HALF)];

// Angles and abscissae are float products of the float index and a float
// step, so every build computes the same arguments; but the entries come
// from the C runtime's single-precision sine, cosine, log10 and pow, which
// round differently, so the tables are not the same on every build:
// - The Linux builds take glibc's. Its 32-bit log10f (x87) and its x86-64
//   one differ in 2,474 of the 131,072 level-to-position floats, by up to
//   4 units in the last place; the other tables agreed where we measured
//   (the 32-bit build under qemu-i386).
// - The DLL takes the mingw-w64 runtime's sine and cosine (the x87 result
//   rounded to double, then to float): 435 of the 32,770 twiddle floats and
//   417 of the 32,768 cosine-sine floats differ from the Linux builds', by
//   one unit in the last place. Under the stand-in host its pow moves 96 of
//   the 131,072 position-to-level floats by one unit, and its log10f, which
//   rounds msvcrt's double log10 (there glibc's), gives the 32-bit table.
// The DLL's sine and cosine in these tables alone move the outputs of
// examples/ by at most 3.6e-7 (a plain resynthesis by 1.2e-7), except where
// feedback grows the difference: SReverb's tail (spectral_reverb.json)
// becomes a different one after about half a second. The peak offsets
// (double arithmetic and sqrt only) are the same on every build.

void buildCisTable() {
    for (unsigned i = 0; i < CIS_TABLE_SIZE; ++i) {
        const float a = static_cast<float>(i) * 0.0003834952f;  // 2*pi/16384
        cis_detail::entries[2 * i] = std::cos(a);
        cis_detail::entries[2 * i + 1] = std::sin(a);
    }
    cis_detail::entries[2 * CIS_TABLE_SIZE] = cis_detail::entries[0];
    cis_detail::entries[2 * CIS_TABLE_SIZE + 1] = cis_detail::entries[1];
}

void buildLevelTables() {
    for (unsigned i = 0; i < LEVEL_TABLE_SIZE; ++i) {
        const float v = static_cast<float>(i) * 1.5258905e-05f;  // 1/65535.5
        // Amplitude to position: linear below -60 dB, joining
        // 1 + log10(x) * 2/7 without a step at x = 0.001.
        levelToPositionData[i] = v < 0.001f ? v * 142.85715f : std::log10(v) * 0.2857143f + 1.0f;
        // Position to amplitude, the inverse mapping.
        positionToLevelData[i] = v < 0.14285715f ? v * 0.007f : std::pow(10.0f, (v - 1.0f) * 3.5f);
    }
}

void buildFftTwiddleTable() {
    for (unsigned i = 0; i < FFT_TWIDDLE_COUNT; ++i) {
        const float a = static_cast<float>(i) * 0.0001917476f;  // 2*pi/32768
        twiddleData[2 * i] = std::cos(a);
        twiddleData[2 * i + 1] = std::sin(a);
    }
    for (unsigned half = FFT_STAGE_MIN_HALF; half <= FFT_STAGE_MAX_HALF; half *= 2) {
        float* stage = stageTwiddleData + 2 * (half - FFT_STAGE_MIN_HALF);
        const unsigned step = 16384 / half;
        for (unsigned m = 0; m < half; ++m) {
            stage[m] = twiddleData[2 * m * step];
            stage[half + m] = twiddleData[2 * m * step + 1];
        }
    }
}

bool buildAllTables() {
    buildCisTable();
    buildLevelTables();
    buildFftTwiddleTable();
    buildPeakOffsetTable(peakOffsetData);
    return true;
}

inline void ensureTablesBuilt() {
    static const bool built = buildAllTables();
    (void)built;
}

// Builds the tables while the library loads, before any module exists.
struct LoadTimeTableBuild {
    LoadTimeTableBuild() { ensureTablesBuilt(); }
} loadTimeTableBuild;

}  // namespace

const float* cisTable() {
    ensureTablesBuilt();
    return cis_detail::entries;
}

const float* levelToPositionTable() {
    ensureTablesBuilt();
    return levelToPositionData;
}

const float* positionToLevelTable() {
    ensureTablesBuilt();
    return positionToLevelData;
}

const float* fftTwiddleTable() {
    ensureTablesBuilt();
    return twiddleData;
}

const float* peakOffsetTable() {
    ensureTablesBuilt();
    return peakOffsetData;
}

const float* fftStageTwiddles(unsigned half) {
    ensureTablesBuilt();
    return stageTwiddleData + 2 * (half - FFT_STAGE_MIN_HALF);
}

// The curve-text parser and the decimal reader on arbitrary text, with every
// module's curve format, and the curve builders on what the parser accepts.
// A parse must stay inside its point array and yield only finite points in
// non-falling x (rising in text units); the decimal reader never reads past its text; the builders give
// finite values.
//
// Input: UTF-16 text as wide_input.h reads it, so the curve grammar's
// dictionary (curve_text.dict) reaches the parser as text.
#include <cmath>
#include <cstdint>
#include <vector>

#include "fuzz/replay_main.h"
#include "fuzz/wide_input.h"
#include "spectral/core/curve_builders.h"
#include "spectral/core/curve_text.h"
#include "spectral/core/decimal_reader.h"

#define FUZZ_TARGET_NAME "curve_text_fuzz"
#include "fuzz/fuzz_require.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput::set(data, size);
    const WString16 text = wideTextOf(data, size);
    const DecimalRead read = readDecimal(text.data(), text.size());
    require(read.length <= text.size());  // "nan" is a number of its grammar

    static const CurveTextFormat formats[] = {ENVGEN_CURVE_FORMAT,     ENVMOD_CURVE_FORMAT, SPECGEN_CURVE_FORMAT,
                                              PHASESHIFT_CURVE_FORMAT, COMP_CURVE_FORMAT,   SPFLT_CURVE_FORMAT,
                                              FILTSPLIT_CURVE_FORMAT};
    for (const CurveTextFormat& format : formats) {
        Curve curve{};
        curve.pointCount = 0;
        parseCurveText(text, format, curve);
        require(curve.pointCount >= 0 && curve.pointCount <= MAX_CURVE_POINTS);
        for (int32_t j = 0; j < curve.pointCount; ++j) {
            require(std::isfinite(curve.points[j].x) && std::isfinite(curve.points[j].y));
            // Rising in text units; two x a hair apart may map to one float.
            if (j > 0) require(curve.points[j].x >= curve.points[j - 1].x);
        }
        const int32_t octaves = size > 0 ? data[0] % 12 : 0;
        for (int32_t mode = 0; mode < 3; ++mode)
            buildCurveBins(curve, mode, octaves, 129, [](int32_t, float v) { require(std::isfinite(v)); });
        buildSingleBins(
            curve, octaves, 129, [](int32_t k, float) { require(k >= 0 && k < 129); },
            [](int32_t k) { require(k >= 0 && k < 129); });
    }
    return 0;
}

#if !defined(QSM_LIBFUZZER)
int main(int argc, char** argv) { return replayMain(argc, argv); }
#endif

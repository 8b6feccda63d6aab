// The curve-text parser and the decimal reader on arbitrary text, with every
// module's curve format, and the curve builders on what the parser accepts.
// A parse must stay inside its point array and yield only finite points in
// rising x; the decimal reader never reads past its text; the builders give
// finite values.
//
// Input: each byte is one UTF-16 code unit, except that 0xFF takes the next
// two bytes as one raw code unit (surrogates and any other), so the curve
// grammar's dictionary (curve_text.dict) reaches the parser as text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/replay_main.h"
#include "spectral/core/curve_builders.h"
#include "spectral/core/curve_text.h"
#include "spectral/core/decimal_reader.h"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WString16 text;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 2 < size) {
            text.push_back(static_cast<WChar16>(data[i + 1] | (data[i + 2] << 8)));
            i += 2;
        } else {
            text.push_back(static_cast<WChar16>(data[i]));
        }
    }
    const DecimalRead read = readDecimal(text.data(), text.size());
    require(read.length <= text.size());
    require(!std::isnan(read.value));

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
            if (j > 0) require(format.equalXAllowed ? curve.points[j].x >= curve.points[j - 1].x
                                                    : curve.points[j].x > curve.points[j - 1].x);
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

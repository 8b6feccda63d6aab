// The curve-text parser and the decimal reader on arbitrary text, with every
// module's curve format, and the curve builders on what the parser accepts.
// A parse must stay inside its point array and yield only finite points in
// non-falling x (rising in text units); the decimal reader never reads past its text; the builders give
// finite values.
//
// Input: each byte is one UTF-16 code unit, except that 0xFF takes the next
// two bytes as one raw code unit (surrogates and any other), so the curve
// grammar's dictionary (curve_text.dict) reaches the parser as text.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/replay_main.h"
#include "spectral/core/curve_builders.h"
#include "spectral/core/curve_text.h"
#include "spectral/core/decimal_reader.h"

namespace {

const uint8_t* g_input = nullptr;
size_t g_size = 0;

// A broken rule: names it and prints the input (as hex bytes) before aborting.
void fail(int line) {
    std::fprintf(stderr, "curve_text_fuzz: check at line %d failed for input", line);
    for (size_t i = 0; i < g_size; ++i) std::fprintf(stderr, " %02x", g_input[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}
#define require(ok) ((ok) ? (void)0 : fail(__LINE__))

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_input = data;
    g_size = size;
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

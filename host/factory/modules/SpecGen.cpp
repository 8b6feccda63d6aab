#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// Lists: run 1 sends frames; size 0..6 = 256..16384 points; overlap 0..2 =
// 2, 4, 8. Transpose: 10 x the sample = octaves.
QSM_DESCRIBE_MODULE(({"SpecGen", REG_DSP, {
    {0, DR_INPUT, DT_CHOICE, "Run", "0"},
    {1, DR_INPUT, DT_STRING, "Curve", ""},
    {2, DR_INPUT, DT_WORD32, "Octaves", "0"},
    {3, DR_INPUT, DT_FSAMPLE, "Transpose", "0"},
    {4, DR_INPUT, DT_CHOICE, "FFT Size", "0"},
    {5, DR_INPUT, DT_CHOICE, "Overlap", "0"},
    {6, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// Overlap 0..2 = 2, 4, 8; mode 1 resynthesises the kept peaks, any other
// value repeats the frame. Pitch: 10 x the sample = octaves.
QSM_DESCRIBE_MODULE(({"Frame2Strm", REG_DSP, {
    {0, DR_INPUT, DT_BYTE, "Run", "false"},
    {1, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {2, DR_INPUT, DT_CHOICE, "Overlap", "0"},
    {3, DR_INPUT, DT_CHOICE, "Mode", "0"},
    {4, DR_INPUT, DT_FSAMPLE, "Pitch", "0"},
    {5, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

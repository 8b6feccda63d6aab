#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// Mode 1 resynthesises the held peaks, any other value repeats the frame.
// Transpose: 10 x the sample = octaves (resynthesis only).
QSM_DESCRIBE_MODULE(({"Hold", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_CHOICE, "Mode", "0"},
    {2, DR_INPUT, DT_BYTE, "Trigger", "false"},
    {3, DR_INPUT, DT_FSAMPLE, "Transpose", "0"},
    {4, DR_INPUT, DT_WORD32, "Wait Frames", "0"},
    {5, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

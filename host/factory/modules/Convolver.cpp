#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// FFT size 0..6 = 256..16384 points; gain: value / 10, 0..1; the impulse is
// raw 32-bit float samples.
QSM_DESCRIBE_MODULE(({"Convolver", REG_DSP, {
    {0, DR_INPUT, DT_FSAMPLE, "Audio In", "0"},
    {1, DR_INPUT, DT_RAWDATA, "Impulse In", ""},
    {2, DR_INPUT, DT_CHOICE, "FFT Size", "0"},
    {3, DR_INPUT, DT_REAL32, "Gain", "0"},
    {4, DR_INPUT, DT_BYTE, "Normalise", "false"},
    {5, DR_OUT, DT_FSAMPLE, "Audio Out", ""},
    {6, DR_OUT, DT_WORD32, "Partitions", "0"},
}}));

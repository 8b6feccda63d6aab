#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// FFT size 0..6 = 256..16384 points; the gain multiplies each input spectrum.
QSM_DESCRIBE_MODULE(({"CConvolver", REG_DSP, {
    {0, DR_INPUT, DT_FSAMPLE, "Audio In A", "0"},
    {1, DR_INPUT, DT_FSAMPLE, "Audio In B", "0"},
    {2, DR_INPUT, DT_CHOICE, "FFT Size", "0"},
    {3, DR_INPUT, DT_REAL32, "Gain", "0"},
    {4, DR_INPUT, DT_BYTE, "Reserved", "false"},
    {5, DR_OUT, DT_FSAMPLE, "Audio Out", ""},
    {6, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

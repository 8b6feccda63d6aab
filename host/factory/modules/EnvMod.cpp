/*
 * Registers EnvMod's DSP pins at load time: a blob input, then two lists, two audio pins, a text,
 * a float and an int at indices 1 to 7, and the blob output at 8.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"EnvMod", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_CHOICE, "Warp Mode", "0"},
    {2, DR_INPUT, DT_FSAMPLE, "Transpose", "0"},
    {3, DR_INPUT, DT_FSAMPLE, "Shift", "0"},
    {4, DR_INPUT, DT_STRING, "Curve", ""},
    {5, DR_INPUT, DT_REAL32, "Ratio Range", "0"},
    {6, DR_INPUT, DT_CHOICE, "Interpolation", "0"},
    {7, DR_INPUT, DT_WORD32, "Octaves", "0"},
    {8, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

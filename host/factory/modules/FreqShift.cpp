/*
 * Registers FreqShift's DSP pins at load time: a blob input, an audio Shift, a list Shift Mode, a
 * bool Wrap defaulting to false, and a blob output.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"FreqShift", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_FSAMPLE, "Shift", "0"},
    {2, DR_INPUT, DT_CHOICE, "Shift Mode", "0"},
    {3, DR_INPUT, DT_BYTE, "Wrap", "false"},
    {4, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

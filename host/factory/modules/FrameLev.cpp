/*
 * Registers FrameLev's DSP pins at load time: a blob input, a list defaulting to 0, and one audio
 * output.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"FrameLev", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_CHOICE, "Level Scale", "0"},
    {2, DR_OUT, DT_FSAMPLE, "Level Out", "0"},
}}));

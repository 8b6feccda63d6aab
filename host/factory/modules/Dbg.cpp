/*
 * Registers Dbg's DSP pins at load time: a blob input, a bool Dump defaulting to false, and an
 * audio and an int output.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"Dbg", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_BYTE, "Dump", "false"},
    {2, DR_OUT, DT_FSAMPLE, "Audio Out", ""},
    {3, DR_OUT, DT_WORD32, "Frame Count", "0"},
}}));

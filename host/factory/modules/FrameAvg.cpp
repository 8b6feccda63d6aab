/*
 * Registers FrameAvg's DSP pins at load time: a blob input, a bool Reset Average defaulting to
 * false, and a blob output.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"FrameAvg", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_BYTE, "Reset Average", "false"},
    {2, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

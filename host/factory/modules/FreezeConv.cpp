/*
 * Registers FreezeConv's DSP pins at load time: three audio inputs defaulting to 0 and one audio
 * output.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"FreezeConv", REG_DSP, {
    {0, DR_INPUT, DT_FSAMPLE, "Audio In A", "0"},
    {1, DR_INPUT, DT_FSAMPLE, "Audio In B", "0"},
    {2, DR_INPUT, DT_FSAMPLE, "Gate", "0"},
    {3, DR_OUT, DT_FSAMPLE, "Audio Out", ""},
}}));

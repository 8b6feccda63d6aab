/*
 * Registers Norm's DSP pins at load time: a blob input, a float Threshold and Target at 0, a list
 * Level Unit, and a blob output.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"Norm", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_REAL32, "Threshold", "0"},
    {2, DR_INPUT, DT_REAL32, "Target", "0"},
    {3, DR_INPUT, DT_CHOICE, "Level Unit", "0"},
    {4, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

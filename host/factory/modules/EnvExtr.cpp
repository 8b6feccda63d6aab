/*
 * Registers EnvExtr's DSP pins at load time: a blob input, a bool Flatten defaulting to false, and
 * two blob outputs.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"EnvExtr", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_BYTE, "Flatten", "false"},
    {2, DR_OUT, DT_RAWDATA, "Envelope Out", ""},
    {3, DR_OUT, DT_RAWDATA, "Flattened Out", ""},
}}));

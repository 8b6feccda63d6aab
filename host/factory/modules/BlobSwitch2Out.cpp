/*
 * Registers BlobSwitch2Out's DSP pins at load time: one blob input, a bool defaulting to false,
 * and two blob outputs.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"BlobSwitch2Out", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Blob In", ""},
    {1, DR_INPUT, DT_BYTE, "Select B", "false"},
    {2, DR_OUT, DT_RAWDATA, "Blob Out A", ""},
    {3, DR_OUT, DT_RAWDATA, "Blob Out B", ""},
}}));

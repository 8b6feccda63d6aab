/*
 * Registers BlobSwitch2In's DSP pins at load time: two blob inputs, a bool defaulting to false,
 * and one blob output.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"BlobSwitch2In", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Blob In A", ""},
    {1, DR_INPUT, DT_RAWDATA, "Blob In B", ""},
    {2, DR_INPUT, DT_BYTE, "Select B", "false"},
    {3, DR_OUT, DT_RAWDATA, "Blob Out", ""},
}}));

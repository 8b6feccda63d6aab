#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// Both estimates in volts: log2(f/440) + 5.
QSM_DESCRIBE_MODULE(({"FresTest", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_OUT, DT_REAL32, "Log Estimate", "0"},
    {2, DR_OUT, DT_REAL32, "Table Estimate", "0"},
}}));

#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// Threshold in percent of the frame's largest bin power.
QSM_DESCRIBE_MODULE(({"ReSynth", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_REAL32, "Threshold", "0"},
    {2, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

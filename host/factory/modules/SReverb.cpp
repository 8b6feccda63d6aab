#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// Feedback in volts: 10 V = gain 1.
QSM_DESCRIBE_MODULE(({"SReverb", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_REAL32, "Feedback", "5"},
    {2, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

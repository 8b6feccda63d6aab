#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// Threshold in percent of the frame's largest magnitude; keep mode 0 lobes at
// or above it, 1 lobes at or below it.
QSM_DESCRIBE_MODULE(({"Decimator", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_REAL32, "Threshold", "0"},
    {2, DR_INPUT, DT_CHOICE, "Keep Mode", "0"},
    {3, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

/*
 * Registers Dbg2's DSP pins at load time: two list inputs defaulting to 0 and one blob output.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"Dbg2", REG_DSP, {
    {0, DR_INPUT, DT_CHOICE, "FFT Size", "0"},
    {1, DR_INPUT, DT_CHOICE, "Overlap", "0"},
    {2, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

/*
 * Registers Comp's DSP pins at load time: a blob input, a text Curve, two lists at 0, then a blob
 * output and two float outputs.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"Comp", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_STRING, "Curve", ""},
    {2, DR_INPUT, DT_CHOICE, "Interpolation", "0"},
    {3, DR_INPUT, DT_CHOICE, "Level Scale", "0"},
    {4, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
    {5, DR_OUT, DT_REAL32, "Input Level", "0"},
    {6, DR_OUT, DT_REAL32, "Output Level", "0"},
}}));

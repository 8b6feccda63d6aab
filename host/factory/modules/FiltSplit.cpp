/*
 * Registers FiltSplit's DSP pins at load time: a blob input, a text Curve, an int Octaves, a list
 * Interpolation, a bool Split, and blob outputs at 5 and 6.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"FiltSplit", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_STRING, "Curve", ""},
    {2, DR_INPUT, DT_WORD32, "Octaves", "0"},
    {3, DR_INPUT, DT_CHOICE, "Interpolation", "0"},
    {4, DR_INPUT, DT_BYTE, "Split", "false"},
    {5, DR_OUT, DT_RAWDATA, "Masked Out", ""},
    {6, DR_OUT, DT_RAWDATA, "Complement Out", ""},
}}));

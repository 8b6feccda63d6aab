/*
 * Registers Mixer's DSP pins at load time: blob inputs A and B, audio gains A and B defaulting to
 * 0, a list Gain Law, and one blob output.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"Mixer", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In A", ""},
    {1, DR_INPUT, DT_RAWDATA, "Spectrum In B", ""},
    {2, DR_INPUT, DT_FSAMPLE, "Gain A", "0"},
    {3, DR_INPUT, DT_FSAMPLE, "Gain B", "0"},
    {4, DR_INPUT, DT_CHOICE, "Gain Law", "0"},
    {5, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

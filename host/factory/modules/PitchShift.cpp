#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// Pitch: 10 x the sample in octaves, -2..2; algorithm 0 whole-bin lobe moves,
// any other value fractional moves.
QSM_DESCRIBE_MODULE(({"PitchShift", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_FSAMPLE, "Pitch", "0"},
    {2, DR_INPUT, DT_CHOICE, "Algorithm", "0"},
    {3, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

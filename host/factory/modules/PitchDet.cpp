#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// Unit 0 Hz, any other value volts (log2(f/440) + 5). The pitch output is
// 0.1 x the value.
QSM_DESCRIBE_MODULE(({"PitchDet", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_CHOICE, "Unit", "0"},
    {2, DR_INPUT, DT_BYTE, "Tilt", "false"},
    {3, DR_INPUT, DT_REAL32, "Floor dB", "-60"},
    {4, DR_INPUT, DT_REAL32, "Clarity %", "0.1"},
    {5, DR_INPUT, DT_WORD32, "Max Candidates", "10"},
    {6, DR_INPUT, DT_WORD32, "Window Semitones", "2"},
    {7, DR_INPUT, DT_BYTE, "Hold Last", "false"},
    {8, DR_INPUT, DT_BYTE, "Glide", "false"},
    {9, DR_OUT, DT_FSAMPLE, "Pitch Out", ""},
    {10, DR_OUT, DT_BYTE, "Found", "false"},
}}));

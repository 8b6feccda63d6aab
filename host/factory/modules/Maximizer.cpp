#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// Unit 0 volts (10 V = magnitude 1), any other value dB; amount 0..10 V =
// 0..100 %.
QSM_DESCRIBE_MODULE(({"Maximizer", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_REAL32, "Threshold", "0"},
    {2, DR_INPUT, DT_REAL32, "Target", "10"},
    {3, DR_INPUT, DT_CHOICE, "Unit", "0"},
    {4, DR_INPUT, DT_REAL32, "Amount", "10"},
    {5, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

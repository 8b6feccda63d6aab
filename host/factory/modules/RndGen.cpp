/*
 * Describes the RndGen DSP module to the host factory as seven pins: six inputs (run mode, seed,
 * FFT size, overlap, amount and its scale) and one raw-data spectrum output.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"RndGen", REG_DSP, {
    {0, DR_INPUT, DT_CHOICE, "Run Mode", "0"},
    {1, DR_INPUT, DT_WORD32, "Seed", "0"},
    {2, DR_INPUT, DT_CHOICE, "FFT Size", "0"},
    {3, DR_INPUT, DT_CHOICE, "Overlap", "0"},
    {4, DR_INPUT, DT_REAL32, "Amount", "0"},
    {5, DR_INPUT, DT_CHOICE, "Amount Scale", "0"},
    {6, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

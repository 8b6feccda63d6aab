#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// Lists: size 0..6 = 256..16384 points; overlap 0..2 = 2, 4, 8; run mode
// 0 stop, 1 run, 2 run while the input streams; window 0 off, 1 on.
QSM_DESCRIBE_MODULE(({"Audio2FFT", REG_DSP, {
    {0, DR_INPUT, DT_FSAMPLE, "Audio In", "0"},
    {1, DR_INPUT, DT_CHOICE, "FFT Size", "2"},
    {2, DR_INPUT, DT_CHOICE, "Overlap", "1"},
    {3, DR_INPUT, DT_CHOICE, "Run Mode", "1"},
    {4, DR_INPUT, DT_CHOICE, "Window", "1"},
    {5, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));

#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// GUI pins.
QSM_DESCRIBE_MODULE(({"FrameSaver", REG_GUI, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum", ""},
    {1, DR_INPUT, DT_BYTE, "Save", "false"},
    {2, DR_INPUT, DT_STRING, "File Name", ""},
}}));

#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// GUI pins; the frame goes out to the host.
QSM_DESCRIBE_MODULE(({"FrameLoader", REG_GUI, {
    {0, DR_OUT, DT_RAWDATA, "Spectrum", ""},
    {1, DR_INPUT, DT_BYTE, "Load", "false"},
    {2, DR_INPUT, DT_STRING, "File Name", ""},
}}));

#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// GUI pins; position and frequency are each written when the other changes.
QSM_DESCRIBE_MODULE(({"ScalePos2Freq", REG_GUI, {
    {0, DR_INPUT, DT_REAL32, "Position", "0"},
    {1, DR_INPUT, DT_WORD32, "Octaves", "0"},
    {2, DR_INPUT, DT_REAL32, "Sample Rate", "0"},
    {3, DR_INPUT, DT_REAL32, "Frequency", "0"},
}}));

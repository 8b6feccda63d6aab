#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// GUI pins; each one is also written by the module when another changes.
QSM_DESCRIBE_MODULE(({"LevelUnitConv", REG_GUI, {
    {0, DR_INPUT, DT_REAL32, "Volts A", "0"},
    {1, DR_INPUT, DT_REAL32, "dB A", "0"},
    {2, DR_INPUT, DT_REAL32, "Position A", "0"},
    {3, DR_INPUT, DT_REAL32, "Volts B", "0"},
    {4, DR_INPUT, DT_REAL32, "dB B", "0"},
    {5, DR_INPUT, DT_REAL32, "Position B", "0"},
}}));

#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
// Refresh rate list: 0..4 = 1, 2, 4, 10 frames per second, unlimited.
QSM_DESCRIBE_MODULE(({"PhAnalyzer", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_CHOICE, "Refresh Rate", "0"},
    {2, DR_OUT, DT_RAWDATA, "Spectrum Out", ""},
}}));
// The display: colours are AARRGGBB texts (empty: the default); the marker
// pin also goes back to the host when a click moves the marker.
QSM_DESCRIBE_MODULE(({"PhAnalyzer", REG_GUI_GFX, {
    {0, DR_INPUT, DT_RAWDATA, "Spectrum In", ""},
    {1, DR_INPUT, DT_BYTE, "Hold", "false"},
    {2, DR_INPUT, DT_STRING, "Background Top Colour", ""},
    {3, DR_INPUT, DT_STRING, "Background Bottom Colour", ""},
    {4, DR_INPUT, DT_STRING, "Curve Colour", ""},
    {5, DR_INPUT, DT_STRING, "Grid Colour", ""},
    {6, DR_INPUT, DT_STRING, "Label Colour", ""},
    {7, DR_INPUT, DT_STRING, "Marker Colour", ""},
    {8, DR_INPUT, DT_BYTE, "Linear", "false"},
    {9, DR_INPUT, DT_WORD32, "Octaves", "0"},
    {10, DR_INPUT, DT_BYTE, "Phase Difference", "false"},
    {11, DR_INPUT, DT_REAL32, "Marker", "0"},
}}));

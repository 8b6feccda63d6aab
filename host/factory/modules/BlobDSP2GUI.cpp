#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"BlobDSP2GUI", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Blob In", ""},
    {1, DR_OUT, DT_RAWDATA, "Blob Out", ""},
}}));
// The GUI side: pin 1 takes what the DSP side sent; pin 0 goes back to the host.
QSM_DESCRIBE_MODULE(({"BlobDSP2GUI", REG_GUI, {
    {0, DR_OUT, DT_RAWDATA, "Blob Out", ""},
    {1, DR_INPUT, DT_RAWDATA, "Blob In", ""},
}}));

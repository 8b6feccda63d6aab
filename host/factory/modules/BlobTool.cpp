/*
 * Registers BlobTool's DSP pins at load time: one blob input and three int outputs, each
 * defaulting to 0.
 */
#include "host/factory/module_description.h"
#include "plugin_framework/wire/result_codes.h"
using namespace gmpi;
QSM_DESCRIBE_MODULE(({"BlobTool", REG_DSP, {
    {0, DR_INPUT, DT_RAWDATA, "Blob In", ""},
    {1, DR_OUT, DT_WORD32, "Update Count", "0"},
    {2, DR_OUT, DT_WORD32, "Storage Id", "0"},
    {3, DR_OUT, DT_WORD32, "Byte Size", "0"},
}}));

#pragma once
// A readable resource the host opens for the text style cache. Slot 4 is the
// host's and never called by the pack.
#include "plugin_framework/wire/imp_unknown.h"

namespace gmpi {

struct IResourceStream : IMpUnknown {
    // slot 3: reads count bytes into buffer; the last argument is the host's (the pack passes 0).
    virtual int32_t MP_STDCALL readBytes(uint8_t* buffer, int64_t count, int32_t flags) = 0;
    virtual int32_t MP_STDCALL streamReserved4() = 0;  // slot 4
    virtual int32_t MP_STDCALL byteCount(int64_t* out) = 0;  // slot 5
};

}  // namespace gmpi

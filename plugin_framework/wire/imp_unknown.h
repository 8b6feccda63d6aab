#pragma once
// The root of the host's COM-like interfaces. Interfaces are abstract structs
// with their operations in slot order, no data and no virtual destructor.
#include <cstdint>

#include "plugin_framework/wire/calling_convention.h"
#include "plugin_framework/wire/guid.h"

namespace gmpi {

// {00000000-0000-C000-0000-000000000046}
constexpr MpGuid MP_IID_UNKNOWN = {0x00000000, 0x0000, 0xC000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IMpUnknown {
    virtual int32_t MP_STDCALL queryInterface(const MpGuid& iid, void** out) = 0;  // slot 0
    virtual int32_t MP_STDCALL addRef() = 0;                                        // slot 1
    virtual int32_t MP_STDCALL release() = 0;                                       // slot 2
};

}  // namespace gmpi

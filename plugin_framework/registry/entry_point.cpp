// The library's only export. On 32-bit Windows the .def file exports it under
// both "MP_GetFactory" and "_MP_GetFactory@4" (one entry point).
#include "plugin_framework/wire/calling_convention.h"
#include "plugin_framework/registry/mp_factory.h"
#include "plugin_framework/wire/result_codes.h"

extern "C" MP_EXPORT int32_t MP_STDCALL MP_GetFactory(void** out) {
    if (!out) return gmpi::RC_FAILED;
    try {
        return MpFactory::instance()->queryInterface(gmpi::MP_IID_UNKNOWN, out);
    } catch (...) {
        *out = nullptr;
        return gmpi::RC_FAILED;
    }
}

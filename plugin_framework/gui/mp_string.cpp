/*
 * A string the host writes text into, with no reference counting; queryInterface hands out the
 * object without addRef, matching the addRef and release that only return 1.
 */
#include "plugin_framework/gui/mp_string.h"

#include "plugin_framework/wire/result_codes.h"

namespace gmpi_sdk {

int32_t MpString::queryInterface(const gmpi::MpGuid& iid, void** out) {
    if (!out) return gmpi::RC_FAILED;
    *out = nullptr;
    if (gmpi::guidEquals(iid, gmpi::MP_IID_STRING) || gmpi::guidEquals(iid, gmpi::MP_IID_UNKNOWN)) {
        *out = static_cast<gmpi::IString*>(this);
        return gmpi::RC_OK;
    }
    return gmpi::RC_UNSUPPORTED;
}

int32_t MpString::assignText(const char* data, int32_t size) {
    try {
        // Size below 1 or null data empties the text; otherwise exactly size bytes are kept,
        // embedded zeros included, and c_str stays terminated.
        if (size < 1 || !data) text_.clear();
        else text_.assign(data, static_cast<size_t>(size));
        return gmpi::RC_OK;
    } catch (...) {
        return gmpi::RC_FAILED;  // no exception crosses the host boundary
    }
}

}  // namespace gmpi_sdk

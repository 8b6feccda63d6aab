#pragma once
// The factory interfaces: the host creates module objects by module id and
// registration subtype.
#include "plugin_framework/wire/imp_unknown.h"
#include "plugin_framework/wire/wide_text.h"

namespace gmpi {

// {91C3D2EE-C701-4F35-91A6-094DC7E05976}
constexpr MpGuid MP_IID_FACTORY2 = {0x91C3D2EE, 0xC701, 0x4F35, {0x91, 0xA6, 0x09, 0x4D, 0xC7, 0xE0, 0x59, 0x76}};
// {9A7904B7-7F7F-4D61-B558-C1A6695BB638}
constexpr MpGuid MP_IID_FACTORY = {0x9A7904B7, 0x7F7F, 0x4D61, {0xB5, 0x58, 0xC1, 0xA6, 0x69, 0x5B, 0xB6, 0x38}};

struct IMpFactory : IMpUnknown {
    // slot 3: creates an object and hands it the host.
    virtual int32_t MP_STDCALL createAttached(const WChar16* id, int32_t subtype, IMpUnknown* host,
                                              IMpUnknown** out) = 0;
    // slot 4: the SDK version and a build text of at most `capacity` units.
    virtual int32_t MP_STDCALL describeBuild(int32_t* sdkVersion, int32_t capacity, WChar16* text) = 0;
};

struct IMpFactory2 : IMpFactory {
    // slot 5: creates an object without a host.
    virtual int32_t MP_STDCALL createDetached(const WChar16* id, int32_t subtype, IMpUnknown** out) = 0;
};

}  // namespace gmpi

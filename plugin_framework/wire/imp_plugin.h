#pragma once
// The two DSP interfaces every DSP object answers, and the interface through
// which the factory hands a new object its host.
#include "plugin_framework/wire/block_event.h"
#include "plugin_framework/wire/imp_unknown.h"

namespace gmpi {

// {2B0DFC7E-A539-49CD-B72D-32FF9DF0D9E4}
constexpr MpGuid MP_IID_PLUGIN = {0x2B0DFC7E, 0xA539, 0x49CD, {0xB7, 0x2D, 0x32, 0xFF, 0x9D, 0xF0, 0xD9, 0xE4}};
// {1E07E3E8-8118-457F-A63C-D4F282A0F519}
constexpr MpGuid MP_IID_PLUGIN2 = {0x1E07E3E8, 0x8118, 0x457F, {0xA6, 0x3C, 0xD4, 0xF2, 0x82, 0xA0, 0xF5, 0x19}};

struct IMpPlugin : IMpUnknown {
    virtual int32_t MP_STDCALL prepare() = 0;                                         // slot 3
    virtual int32_t MP_STDCALL attachPinBuffer(int32_t pinIndex, float* buffer) = 0;  // slot 4
    virtual void MP_STDCALL runBlock(int32_t sampleFrames, const BlockEvent* events) = 0;  // slot 5
    virtual int32_t MP_STDCALL auxCall(int32_t a, int32_t b, int32_t c) = 0;          // slot 6
};

struct IMpPlugin2 : IMpUnknown {
    virtual int32_t MP_STDCALL attachHost(IMpUnknown* host) = 0;                      // slot 3
    virtual int32_t MP_STDCALL prepare() = 0;                                         // slot 4
    virtual int32_t MP_STDCALL attachPinBuffer(int32_t pinIndex, float* buffer) = 0;  // slot 5
    virtual void MP_STDCALL runBlock(int32_t sampleFrames, const BlockEvent* events) = 0;  // slot 6
    virtual int32_t MP_STDCALL auxCall(int32_t a, int32_t b, int32_t c) = 0;          // slot 7
};

}  // namespace gmpi

// Not a host interface: the factory finds it by a type test on the new object
// and hands the host through it.
struct IoldSchoolInitialisation {
    virtual int32_t MP_STDCALL attachHost(gmpi::IMpUnknown* host) = 0;  // slot 0
};

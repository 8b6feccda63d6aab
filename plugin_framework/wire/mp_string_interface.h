#pragma once
// The text holder through which the host returns text to the pack.
#include "plugin_framework/wire/imp_unknown.h"

namespace gmpi {

// {AB8FFB21-44FF-42B7-8885-29431399E7E4}
constexpr MpGuid MP_IID_STRING = {0xAB8FFB21, 0x44FF, 0x42B7, {0x88, 0x85, 0x29, 0x43, 0x13, 0x99, 0xE7, 0xE4}};

struct IString : IMpUnknown {
    // slot 3: the text becomes the size bytes at data (size < 1: empty).
    virtual int32_t MP_STDCALL assignText(const char* data, int32_t size) = 0;
    virtual int32_t MP_STDCALL textLength() = 0;      // slot 4: bytes
    virtual const char* MP_STDCALL textData() = 0;    // slot 5: the bytes and a zero byte
};

}  // namespace gmpi

#pragma once
// gmpi_sdk::MpString: the pack's gmpi::IString, a byte string the host writes
// text into. It counts no references: it lives where it was declared.
#include <string>

#include "plugin_framework/wire/mp_string_interface.h"

namespace gmpi_sdk {

class MpString final : public gmpi::IString {
public:
    int32_t MP_STDCALL queryInterface(const gmpi::MpGuid& iid, void** out) override;
    int32_t MP_STDCALL addRef() override { return 1; }
    int32_t MP_STDCALL release() override { return 1; }
    int32_t MP_STDCALL assignText(const char* data, int32_t size) override;
    int32_t MP_STDCALL textLength() override { return static_cast<int32_t>(text_.size()); }
    const char* MP_STDCALL textData() override { return text_.c_str(); }

    const std::string& str() const { return text_; }

private:
    std::string text_;
};

}  // namespace gmpi_sdk

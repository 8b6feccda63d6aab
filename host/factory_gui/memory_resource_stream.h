#pragma once
// A resource stream over bytes held in memory: the stand-in GUI host's style
// sheets. readBytes copies from the start each call; a count beyond the
// bytes held fails.
#include <string>

#include "host/factory_gui/host_object.h"
#include "plugin_framework/wire/resource_stream.h"

namespace standin {

class MemoryResourceStream final : public HostObject<gmpi::IResourceStream> {
public:
    MemoryResourceStream(ObjectLedger* ledger, std::string bytes, int64_t reportedSize);

    int32_t MP_STDCALL readBytes(uint8_t* buffer, int64_t count, int32_t flags) override;
    int32_t MP_STDCALL streamReserved4() override { return gmpi::RC_FAILED; }
    int32_t MP_STDCALL byteCount(int64_t* out) override;

private:
    std::string bytes_;
    int64_t reportedSize_;  // what byteCount says (a test may make it lie)
};

}  // namespace standin

#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"

// BlobTool: reports on whatever arrives on its blob input, without looking
// inside: the number of updates received (an empty blob counts too), an
// identifier of the input pin's byte storage, and the blob's byte size. Each
// output is sent only when its value changes, in that order.
//
// The storage identifier is the low 32 bits of the storage address. It means
// nothing by itself; it changes when the pin had to reallocate (a blob of
// another size), which is what it is there to show.
//
// Real-time contract: nothing allocates here.
namespace {

class BlobTool final : public MpBase {
public:
    BlobTool() {
        registerPin(0, &blobIn);
        registerPin(1, &updateCount);
        registerPin(2, &storageId);
        registerPin(3, &byteSize);
    }

    void onPinsChanged() override {
        if (!blobIn.updated) return;
        // The count wraps like the host's 32-bit integer rather than overflowing.
        updates = static_cast<int32_t>(static_cast<uint32_t>(updates) + 1u);
        sendIfChanged(updateCount, updates);
        const auto address = reinterpret_cast<uintptr_t>(blobIn.value.bytes());
        sendIfChanged(storageId, static_cast<int32_t>(static_cast<uint32_t>(address)));
        sendIfChanged(byteSize, blobIn.value.byteCount());
    }

private:
    static void sendIfChanged(IntOutPin& pin, int32_t v) {
        if (pin.value == v) return;
        pin.value = v;
        pin.transmitValue();
    }

    BlobInPin blobIn;
    IntOutPin updateCount;
    IntOutPin storageId;
    IntOutPin byteSize;
    int32_t updates = 0;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(BlobTool, W16("BlobTool"));

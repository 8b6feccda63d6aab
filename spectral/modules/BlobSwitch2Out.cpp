#include "plugin_framework/dsp/module_registration.h"

// BlobSwitch2Out: sends each non-empty blob of its input to one of two
// outputs, chosen by a bool. It does not look inside the blobs. The output
// not chosen keeps its last value and is not sent; turning the selector
// alone sends nothing.
//
// Real-time contract: an output pin reallocates only when a blob of a new
// byte count passes through it.
namespace {

class BlobSwitch2Out final : public MpBase {
public:
    BlobSwitch2Out() {
        registerPin(0, &blobIn);
        registerPin(1, &selectB);
        registerPin(2, &blobOutA);
        registerPin(3, &blobOutB);
    }

    void onPinsChanged() override {
        if (selectB.updated) select = selectB.value;
        if (!blobIn.updated || blobIn.value.byteCount() == 0) return;
        BlobOutPin& out = select ? blobOutB : blobOutA;
        out.value = blobIn.value;
        out.transmitValue();
    }

private:
    BlobInPin blobIn;
    BoolInPin selectB;
    BlobOutPin blobOutA;
    BlobOutPin blobOutB;
    bool select = false;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(BlobSwitch2Out, W16("BlobSwitch2Out"));

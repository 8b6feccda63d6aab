#include "plugin_framework/dsp/module_registration.h"

// BlobSwitch2In: passes the blobs of one of two inputs, chosen by a bool, to
// one output. It does not look inside the blobs: any non-empty blob on the
// selected input is sent at once; a blob on the other input is dropped (not
// kept for later), and turning the selector alone sends nothing.
//
// Real-time contract: the output pin reallocates only when a blob of a new
// byte count passes.
namespace {

class BlobSwitch2In final : public MpBase {
public:
    BlobSwitch2In() {
        registerPin(0, &blobInA);
        registerPin(1, &blobInB);
        registerPin(2, &selectB);
        registerPin(3, &blobOut);
    }

    void onPinsChanged() override {
        if (selectB.updated) select = selectB.value;
        if (blobInA.updated && !select) pass(blobInA);
        if (blobInB.updated && select) pass(blobInB);
    }

private:
    void pass(const BlobInPin& in) {
        if (in.value.byteCount() == 0) return;
        blobOut.value = in.value;
        blobOut.transmitValue();
    }

    BlobInPin blobInA;
    BlobInPin blobInB;
    BoolInPin selectB;
    BlobOutPin blobOut;
    bool select = false;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(BlobSwitch2In, W16("BlobSwitch2In"));

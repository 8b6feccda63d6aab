#include "plugin_framework/dsp/module_registration.h"

// BlobDSP2GUI, DSP side: every blob that arrives, an empty one included, is
// copied to the output and sent to the host at its own block position, for
// the GUI side of the bridge. The blob is not looked inside.
//
// Real-time contract: the output blob reallocates only when the size changes.
namespace {

class BlobDSP2GUI final : public MpBase {
public:
    BlobDSP2GUI() {
        registerPin(0, &blobIn);
        registerPin(1, &blobOut);
    }

    void onPinsChanged() override {
        if (!blobIn.updated) return;
        blobOut.assignBytes(blobIn.value.byteCount(), blobIn.value.bytes());
        blobOut.transmitValueAt(-1);
    }

private:
    BlobInPin blobIn;
    BlobOutPin blobOut;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(BlobDSP2GUI, W16("BlobDSP2GUI"));

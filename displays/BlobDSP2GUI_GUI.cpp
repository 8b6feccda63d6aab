#include "plugin_framework/gui/gui_registration.h"

// BlobDSP2GUI, GUI side: pin 1 takes the blob the host brings over from the
// DSP side; pin 0 mirrors the last non-empty one back to the host, for GUI
// modules to take. A new blob is sent twice (once when it is taken, once
// more as every non-empty delivery is), one equal to the blob held once; an
// empty blob sends nothing and keeps the mirror.
namespace {

class BlobDSP2GUI_GUI final : public MpGuiBase {
public:
    BlobDSP2GUI_GUI() {
        registerNextGuiPin(&mirror, &BlobDSP2GUI_GUI::onMirrorChanged);
        registerNextGuiPin(&source, &BlobDSP2GUI_GUI::onSourceChanged);
    }

    void onMirrorChanged() {}

    void onSourceChanged() {
        if (source.value.byteCount() == 0) return;
        if (mirror.value != source.value) {
            mirror.value = source.value;
            mirror.transmit();
        }
        mirror.transmit();
    }

private:
    BlobGuiPin mirror;
    BlobGuiPin source;
};

}  // namespace

QSM_REGISTER_GUI_MODULE(BlobDSP2GUI_GUI, W16("BlobDSP2GUI"));

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "displays/files/file_path.h"
#include "plugin_framework/gui/gui_registration.h"
#include "spectral/core/frame_format.h"

// FrameSaver (GUI side): keeps the last frame of a frame-file size (whole
// bins only: 1032, 2056, ... 65544 bytes) that reaches pin 0 and writes its
// bytes, with no header, to the file named on pin 2 each time the host
// reports the trigger (pin 1) true. Nothing is written before a frame was
// kept or while the name is empty. A write or close that fails removes the
// file, so a later load cannot pick up a partial frame.
//
// The kept frame lives in a fixed buffer sized for the largest frame:
// capturing never allocates. Saving does file I/O synchronously inside the
// trigger's callback.
class FrameSaver final : public MpGuiBase {
public:
    FrameSaver() {
        registerGuiPin(0, &frame, &FrameSaver::onFrameChanged);
        registerGuiPin(1, &saveTrigger, &FrameSaver::onSaveTriggerChanged);
        registerGuiPin(2, &fileNameText, &FrameSaver::onFileNameChanged);
        std::fill(std::begin(bins), std::end(bins), 0.0f);
    }

    void onFileNameChanged() { fileName = fileNameText.value; }

    void onFrameChanged() {
        const int32_t size = frame.value.byteCount();
        if (!isValidFrameSizeStrict(size) || frame.value.bytes() == nullptr) return;
        binCount = frameBinsForSize(size);
        std::memcpy(bins, frame.value.bytes(), static_cast<size_t>(size));
    }

    void onSaveTriggerChanged() {
        if (!saveTrigger.value) return;
        saveFrameUnconditionally();
    }

    // The save without the trigger test; true when the file was written.
    bool saveFrameUnconditionally() {
        if (binCount == 0 || fileName.empty()) return false;
        const FilePath path = FilePath::fromUtf16(fileName);
        std::FILE* file = path.open("wb");
        if (!file) return false;
        const size_t size = static_cast<size_t>(binCount) * BYTES_PER_BIN;
        const bool wrote = std::fwrite(bins, 1, size, file) == size;
        const bool closed = closeChecked(file);
        if (wrote && closed) return true;
        path.remove();
        return false;
    }

private:
    BlobGuiPin frame;
    BoolGuiPin saveTrigger;
    StringGuiPin fileNameText;
    WString16 fileName;
    float bins[MAX_FRAME_FLOATS];
    int32_t binCount = 0;
};

QSM_REGISTER_GUI_MODULE(FrameSaver, W16("FrameSaver"));

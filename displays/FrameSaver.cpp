#include <algorithm>
#include <cstring>

#include "displays/files/file_path.h"
#include "displays/files/file_replacement.h"
#include "plugin_framework/gui/gui_registration.h"
#include "spectral/core/frame_format.h"

// FrameSaver (GUI side): keeps the last frame of a frame-file size (whole
// bins only: 1032, 2056, ... 65544 bytes) that reaches pin 0 and writes its
// bytes, with no header, to the file named on pin 2 each time the host
// reports the trigger (pin 1) true. Nothing is written before a frame was
// kept or while the name is empty. The file is replaced only once the whole
// frame is written (file_replacement.h): a failed save leaves an existing
// file as it was, and a name that is not a regular file's (a folder, a FIFO,
// a device) is refused without being opened.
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
        return replaceFile(FilePath::fromUtf16(fileName), bins, static_cast<size_t>(binCount) * BYTES_PER_BIN);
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

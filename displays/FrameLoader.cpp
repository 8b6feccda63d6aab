#include <vector>

#include "displays/files/file_path.h"
#include "displays/files/native_file.h"
#include "plugin_framework/gui/gui_registration.h"
#include "spectral/core/frame_format.h"

// FrameLoader (GUI side): each time the host reports the trigger (pin 1)
// true, reads the frame file named on pin 2 and sends its bytes on pin 0.
// A file holds exactly one frame of whole bins (1032 .. 65544 bytes); a file
// of any other length, an empty name, a file that does not open, a read that
// fails and a name that is not a regular file's (a folder, a FIFO, a device:
// opened without waiting and refused before any read) send nothing. A frame
// that differs from pin 0's value is taken and sent, and then pin 0 is sent
// again in every case: a new frame goes out twice, an unchanged one once.
//
// The file's length is what the reads return, asked for one byte more than
// the largest frame, so files longer than a frame are refused whatever their
// size. The read buffer is allocated per load, inside the callback.
class FrameLoader final : public MpGuiBase {
public:
    FrameLoader() {
        registerGuiPin(0, &frame, &FrameLoader::onFrameChanged);
        registerGuiPin(1, &loadTrigger, &FrameLoader::onLoadTriggerChanged);
        registerGuiPin(2, &fileNameText, &FrameLoader::onFileNameChanged);
    }

    void onFrameChanged() {}
    void onFileNameChanged() { fileName = fileNameText.value; }

    void onLoadTriggerChanged() {
        if (!loadTrigger.value || fileName.empty()) return;
        NativeFile file;
        if (!file.openRegularForReading(FilePath::fromUtf16(fileName))) return;
        constexpr size_t largest = static_cast<size_t>(MAX_FRAME_BINS) * BYTES_PER_BIN;
        std::vector<uint8_t> bytes(largest + 1, 0);
        size_t length = 0;
        const bool read = file.readUpTo(bytes.data(), bytes.size(), &length);
        file.close();
        if (!read || length > largest || !isValidFrameSizeStrict(static_cast<int32_t>(length))) return;

        if (!frame.value.equalsBytes(bytes.data(), static_cast<int32_t>(length))) {
            frame.value.storeBytes(static_cast<int32_t>(length), bytes.data());
            frame.transmit();
        }
        frame.transmit();
    }

private:
    BlobGuiPin frame;
    BoolGuiPin loadTrigger;
    StringGuiPin fileNameText;
    WString16 fileName;
};

QSM_REGISTER_GUI_MODULE(FrameLoader, W16("FrameLoader"));

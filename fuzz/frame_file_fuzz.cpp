// The frame-file loader (FrameLoader, a GUI object of the spectral pack) on
// files of arbitrary bytes, through the stand-in GUI host loading the built
// library: the fuzz bytes are written to a file, the loader is pointed at it
// and triggered twice, then at a changed copy.
//
// Input: byte 0 below 0x80: the file is the rest of the input as it is.
// Otherwise bits 0-2 pick a frame size (the seven transforms' 1032 .. 65544
// bytes) and bits 3-4 a length near it (the size, one byte less, one more,
// seven more), and the rest of the input, repeated, fills it.
//
// Rules checked: a file is taken exactly when its length is a whole frame;
// a taken frame goes out byte for byte as the file held it, twice when it
// differs from what the pin held and once when it does not; anything else
// sends nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/replay_main.h"
#include "fuzz/scratch_folder.h"
#include "host/core/built_libraries.h"
#include "host/factory_gui/gui_instance.h"
#include "plugin_framework/wire/result_codes.h"

#define FUZZ_TARGET_NAME "frame_file_fuzz"
#include "fuzz/fuzz_require.h"

namespace {

constexpr int32_t kFramePin = 0, kTriggerPin = 1, kNamePin = 2;

standin::FactoryLibrary& pack() {
    static standin::FactoryLibrary lib(standin::builtLibrary("QuorinSpectralModules"));
    return lib;
}

// One file per process, in a folder of its own (scratch_folder.h); the file
// is removed after each input.
ScratchFolder& folder() {
    static ScratchFolder own("frame_file_fuzz");
    return own;
}

const std::string& filePath() {
    static const std::string path = folder().path() + "/frame";
    return path;
}

struct RemovedAtEnd {
    ~RemovedAtEnd() { folder().empty(); }
};

void writeFile(const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(filePath().c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
}

// A frame of n bins (n = FFT size / 2 + 1, FFT sizes 256 .. 16384) of 8 bytes each.
bool isFrameLength(size_t length) {
    for (size_t fft = 256; fft <= 16384; fft *= 2)
        if (length == 8 * (fft / 2 + 1)) return true;
    return false;
}

std::vector<uint8_t> fileOf(const uint8_t* data, size_t size) {
    if (data[0] < 0x80) return std::vector<uint8_t>(data + 1, data + size);
    const size_t frame = 8 * ((size_t(256) << (data[0] & 7) % 7) / 2 + 1);
    static const int kNear[] = {0, -1, 1, 7};
    const size_t length = frame + kNear[(data[0] >> 3) & 3];
    std::vector<uint8_t> bytes(length, 0);
    if (size == 1) return bytes;
    // The input once, then what is filled so far again, doubling.
    size_t filled = std::min(size - 1, length);
    std::memcpy(bytes.data(), data + 1, filled);
    while (filled < length) {
        const size_t n = std::min(filled, length - filled);
        std::memcpy(bytes.data() + filled, bytes.data(), n);
        filled += n;
    }
    return bytes;
}

// The frames the loader has sent, in order.
std::vector<std::vector<uint8_t>> framesSent(standin::GuiInstance& gui) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& r : gui.host().fromGui) {
        require(r.pinIndex == kFramePin);
        out.push_back(r.bytes);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput::set(data, size);
    if (size == 0) return 0;
    std::vector<uint8_t> file = fileOf(data, size);
    const bool taken = isFrameLength(file.size());

    const RemovedAtEnd removed;
    standin::GuiInstance loader(pack(), "FrameLoader", gmpi::REG_GUI);
    const std::string& path = filePath();
    loader.sendText(kNamePin, std::u16string(path.begin(), path.end()));
    writeFile(file);

    loader.sendBool(kTriggerPin, true);
    std::vector<std::vector<uint8_t>> sent = framesSent(loader);
    if (!taken) {
        require(sent.empty());
        return 0;
    }
    require(sent.size() == 2 && sent[0] == file && sent[1] == file);
    loader.sendBool(kTriggerPin, true);  // unchanged: once
    sent = framesSent(loader);
    require(sent.size() == 3 && sent[2] == file);

    file[file.size() / 2] ^= 0x5A;  // changed: taken and sent twice
    writeFile(file);
    loader.sendBool(kTriggerPin, true);
    sent = framesSent(loader);
    require(sent.size() == 5 && sent[3] == file && sent[4] == file);

    file.pop_back();  // no longer a frame: nothing
    writeFile(file);
    loader.sendBool(kTriggerPin, true);
    require(framesSent(loader).size() == 5);
    return 0;
}

#if !defined(QSM_LIBFUZZER)
int main(int argc, char** argv) { return replayMain(argc, argv); }
#endif

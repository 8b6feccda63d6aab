#pragma once
// A patch file of qsm-host: JSON describing modules, their pin values, the
// wires between them, the signals fed in and the outputs written out.
//
//   {
//     "sampleRate": 44100,               // default: the first WAV input's rate, else 44100
//     "duration": 2.5,                   // seconds; or "samples": 110250; default: the
//                                        // longest WAV input plus one second, else 2 s
//     "block": 256,                      // samples per block (--block overrides)
//     "modules": [
//       {"name": "fft", "module": "Audio2FFT", "values": {"FFT Size": 3, "Overlap": 1}},
//       {"name": "ifft", "module": "FFT2Audio"},
//       {"name": "fold", "library": "Plim-wavemodifier", "values": {"hifold": 0.5}}
//     ],
//     "inputs": [
//       {"to": "fft.Audio In", "signal": {"type": "chirp", "from": 40, "to": 16000, "amplitude": 0.5}},
//       {"to": "fold.Input", "wav": "voice.wav"}
//     ],
//     "connections": [{"from": "fft.Spectrum Out", "to": "ifft.Spectrum In"}],
//     "outputs": [{"from": "ifft.Audio Out", "wav": "resynth.wav"}],
//     "views": [{"module": "ana", "gui": "SpAnalyzer", "png": "spectrum.png",
//                "width": 400, "height": 300,
//                "pins": {"0": "ana.Spectrum Out", "2": {"float": 0.5}}}]
//   }
//
// "module" names a module id of the spectral pack; "library" names a classic
// library (its name or a path). "name" defaults to the id or library name and
// must be unique. A pin is "<name>.<pin>", the pin given by its name or its
// index. Values: numbers, booleans or text, as the pin's datatype takes them
// (list pins of classic modules also take their entry text; a value on an
// audio input holds the input at that sample value). Signals: "chirp"
// (exponential sweep "from" -> "to" Hz over the whole render), "sine"
// ("frequency"), "noise" ("seed"), "impulse" ("period" in samples, 0: one
// impulse at the start); each has "amplitude" (default 0.5). A WAV input may
// have any rate of 1000..768000 Hz (it is resampled to the patch's) and any
// channel count (the first channel is used); it is read once, block by
// block, however many pins it feeds. An input to a blob pin of a spectral module (an
// impulse response) is sent once, at the start, as the samples' 32-bit
// floats: a WAV file's first channel at the patch's rate, or a signal of
// "samples" samples, e.g.
//   {"to": "conv.Impulse In", "signal": {"type": "impulse", "period": 4410}, "samples": 13231}.
// Relative paths are taken from the patch file's
// folder. No text of the patch's own (a name, id, pin, library or file
// name; pin values aside) may hold a NUL byte, which the system would take
// as the end of the name. Without "outputs", every audio output that feeds nothing is
// written as "<name>.<pin name>.wav"; two outputs may not name one file.
// A number too large for a double is a JSON error.
//
// A view is a graphics GUI (REG_GUI_GFX) drawn into a PNG after the run:
// "gui" is its id (default: the id of the spectral module "module"),
// "library" the library it comes from (default: the spectral pack), "png"
// its file name in the output folder (default "<gui>.png"), width and height
// in pixels (default 400 x 300, at most 8192 a side). "pins" gives each GUI
// pin, by index, either a DSP output "<name>.<pin>" whose last value of the
// run it receives (a frame, say), or a fixed value {"float": x}, {"int": n},
// {"bool": b} or {"text": "..."}; the values are delivered in index order
// before the draw.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace standin {

// The longest signal a blob input takes (64 MB of floats).
constexpr int64_t kMaxBlobInputSamples = 16777216;
// The widest and tallest view drawn (what a screen shows; 256 MB a surface).
constexpr int32_t kMaxViewSide = 8192;

// A problem with a patch, its libraries or its files; the message is one line.
class PatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PinRef {
    std::string module;  // module name in the patch
    std::string pin;     // pin name or index as text
    std::string text() const { return module + "." + pin; }
};

struct SignalDefinition {
    std::string type;  // chirp, sine, noise, impulse
    double amplitude = 0.5;
    double from = 20.0, to = 20000.0;  // chirp, Hz
    double frequency = 440.0;          // sine, Hz
    uint32_t seed = 1;                 // noise
    int64_t period = 0;                // impulse, samples (0: one impulse)
};

struct InputDefinition {
    PinRef to;
    bool isWav = false;
    std::string wavPath;  // resolved against the patch folder
    SignalDefinition signal;
    int64_t samples = 0;  // a signal into a blob input: its length (0: not given)
};

struct ModuleDefinition {
    std::string name;
    bool classic = false;
    std::string id;       // spectral module id, or classic library name/path
    std::vector<std::pair<std::string, nlohmann::json>> values;  // pin -> value, in file order
};

struct ConnectionDefinition {
    PinRef from, to;
};

struct OutputDefinition {
    PinRef from;
    std::string wavName;  // relative to the output folder
};

struct ViewPinDefinition {
    int32_t guiPin = 0;
    bool fromDsp = false;
    PinRef from;                 // fromDsp: the DSP output whose last value is delivered
    std::vector<uint8_t> bytes;  // otherwise: the value as the pin takes it
};

struct ViewDefinition {
    std::string module;   // a module of the patch, or empty
    std::string guiId;    // empty: the module's id
    std::string library;  // the GUI's library (name or path); empty: the spectral pack
    std::string pngName;  // in the output folder; empty: "<gui id>.png"
    int32_t width = 400;
    int32_t height = 300;
    std::vector<ViewPinDefinition> pins;  // in index order
};

struct PatchDefinition {
    std::string folder;        // the patch file's folder
    double sampleRate = 0.0;   // 0: not given
    double durationSeconds = 0.0;
    int64_t samples = 0;       // 0: not given
    int32_t block = 0;         // 0: not given
    std::vector<ModuleDefinition> modules;
    std::vector<InputDefinition> inputs;
    std::vector<ConnectionDefinition> connections;
    std::vector<OutputDefinition> outputs;
    std::vector<ViewDefinition> views;
};

// Reads and checks the structure of a patch file; throws PatchError.
PatchDefinition readPatchFile(const std::string& path);
PatchDefinition parsePatch(const std::string& text, const std::string& folder, const std::string& fileName);

}  // namespace standin

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "displays/files/aiff_rate_table.h"
#include "displays/files/dump_location.h"
#include "displays/files/file_replacement.h"
#include "displays/files/wav_aiff_writer.h"
#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/fft.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/frame_pins.h"

// Dbg: inspects a frame stream. Every blob on pin 0 is counted (pin 3 sends
// the count); each valid frame is inverse-transformed and played once on the
// audio output, N samples followed by silence until the next valid frame.
// After an update of the arm pin with true, the next valid frame is dumped
// to three files: Debug_SpectrumList.txt (a listing of its bins),
// Debug_SpectrumPlot.wav (its magnitudes) and Debug_IFFT.wav (its inverse
// transform), 32-bit float WAV at 44100 Hz, in the dump folder
// (dump_location.h). The dump is one-shot; a valid frame disarms. Each file
// replaces its earlier version only once complete (file_replacement.h): a
// failed file leaves the earlier one as it was, and a planted link at one of
// the fixed names is refused, never followed nor replaced.
//
// Real-time contract: the frame buffer is fixed in the object and the
// transform runs in place. A dump is the exception: it allocates its writers
// and writes its files synchronously inside onPinsChanged, blocking the
// thread that processes the module until the files are written.
namespace {

class Dbg final : public MpBase {
public:
    Dbg() {
        registerPin(0, &frameIn);
        registerPin(1, &dumpArm);
        registerPin(2, &audioOut);
        registerPin(3, &frameCountOut);
        std::fill(std::begin(samples), std::end(samples), 0.0f);
        setSleepMode(false);
        setProcessFunction(&Dbg::processSamples);
    }

    void onPinsChanged() override {
        if (dumpArm.updated) armed = dumpArm.value;
        if (!frameIn.updated) return;

        ++framesReceived;  // wraps after 2^32 blobs; the pin shows it as a signed count
        frameCountOut.value = static_cast<int32_t>(framesReceived);
        frameCountOut.transmitValueAt(-1);

        const SpectrumFrameView frame = viewFrame(frameIn);
        if (!frame.isValid()) return;
        const int bins = frame.bins();
        const int n = frame.fftSize();
        playLength = n;
        frame.copyBinsTo(samples);  // whole bins only

        if (armed) dumpSpectrum(bins, n);
        realFft(samples, static_cast<unsigned>(n), -1, false);
        if (armed) dumpTimeSignal(n);
        playIndex = 0;
        armed = false;
    }

    void processSamples(int32_t bufferOffset, int32_t sampleFrames) {
        float* out = audioOut.buffer + bufferOffset;
        for (int32_t i = 0; i < sampleFrames; ++i) {
            if (playIndex < playLength) out[i] = samples[playIndex++];
            else out[i] = 0.0f;
        }
    }

private:
    void dumpSpectrum(int bins, int n) {
        {
            FileReplacement list(dumpFilePath("Debug_SpectrumList.txt"), FileReplacement::Mode::Text);
            list.print("FFT SIZE = %d\n\n", n);
            for (int i = 0; i < bins; ++i) {
                const float x = samples[2 * i], y = samples[2 * i + 1];
                const float r = std::hypot(x, y), p = std::atan2(y, x);
                list.print("%4d X=%+.8f Y=%+.8f R=%+.8f P=%+.8f\n", i, static_cast<double>(x),
                           static_cast<double>(y), static_cast<double>(r), static_cast<double>(p));
            }
            list.replaceTarget();
        }
        WavAiffWriter magnitudes;
        magnitudes.setSampleWidth(32);
        magnitudes.resizeBuffer(1, bins);
        for (int i = 0; i < bins; ++i)
            magnitudes.channels[0][static_cast<size_t>(i)] = std::hypot(samples[2 * i], samples[2 * i + 1]);
        magnitudes.writeFile(dumpFilePath("Debug_SpectrumPlot.wav"), WavAiffWriter::WAV_FILE);
    }

    void dumpTimeSignal(int n) {
        WavAiffWriter signal;
        signal.setSampleWidth(32);
        signal.resizeBuffer(1, n);
        std::copy(samples, samples + n, signal.channels[0].begin());
        signal.writeFile(dumpFilePath("Debug_IFFT.wav"), WavAiffWriter::WAV_FILE);
    }

    BlobInPin frameIn;
    BoolInPin dumpArm;
    AudioOutPin audioOut;
    IntOutPin frameCountOut;
    float samples[MAX_FRAME_FLOATS];
    int32_t playLength = 0;
    int32_t playIndex = 0;
    uint32_t framesReceived = 0;
    bool armed = false;
};

}  // namespace

// The AIFF rate table is built while the library loads, before Dbg registers.
static const int qsmAiffRateTable = buildAiffRateTable();
QSM_REGISTER_DSP_MODULE(Dbg, W16("Dbg"));

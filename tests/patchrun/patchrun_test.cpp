// qsm-host run as a program: patches render to WAV files that libsndfile
// reads back, the block size does not change the result, WAV inputs of any
// rate and channel count are taken (and one file may feed several pins),
// blob inputs take a WAV file or a signal, bad patches get a one-line error
// (the names it quotes with their control characters escaped) and a
// non-zero exit, and an output replaces its target only once complete
// (a failed run leaves an existing file as it was). Saves: WAV outputs and
// view PNGs alike refuse what is not a regular file the run may write, keep
// the mode and owner of what they replace, take any legal name and path,
// are unique across the patch, and a run ended by any signal it handles
// leaves none of its new files (a library saving its own file meanwhile
// completes its save first; one writing a view's PNG is ended at once). A
// run's outputs are put in place as one commit: all new or all as they
// were, whatever happens at their names during the run and whatever signal
// arrives during the commit. A bad view is refused before the render.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/core/built_libraries.h"
#include "tests/common/child_wait.h"
#include "tests/common/temp_folder.h"
#include "tests/common/folder_contents.h"
#include "tests/patchrun/patchrun_child.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Result {
    int exitCode = -1;  // -1: did not exit normally (crashed)
    std::string out, err;
};

std::string readText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Wav {
    SF_INFO info{};
    std::vector<float> samples;  // first channel
};

Wav readWav(const std::string& path) {
    Wav w;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &w.info);
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!f) return w;
    std::vector<float> all(static_cast<size_t>(w.info.frames * w.info.channels));
    sf_readf_float(f, all.data(), w.info.frames);
    sf_close(f);
    for (sf_count_t i = 0; i < w.info.frames; ++i) w.samples.push_back(all[static_cast<size_t>(i * w.info.channels)]);
    return w;
}

void writeWav(const std::string& path, int rate, int channels, const std::vector<float>& interleaved) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / size_t(channels)));
    sf_close(f);
}

class PatchRun : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string writePatch(const std::string& name, const std::string& json) const {
        std::ofstream(path(name)) << json;
        return path(name);
    }
    Result run(const std::string& args) const {
        const std::string cmd = std::string("'") + standin::builtLibrary("qsm-host") + "' " + args + " > '" +
                                path("stdout") + "' 2> '" + path("stderr") + "'";
        const int status = std::system(cmd.c_str());
        Result r;
        if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
        r.out = readText(path("stdout"));
        r.err = readText(path("stderr"));
        return r;
    }
    Result patchrun(const std::string& patchFile, const std::string& extra = "") const {
        return run("patchrun '" + patchFile + "' --out '" + path("out") + "' --quiet " + extra);
    }

    using Ended = patchrun_child::Ended;
    // qsm-host patchrun on `patch` into `outDir` (default: out) as a child
    // process (patchrun_child::runPatchrun), --quiet unless `quiet` is
    // false, its output into the files stdout and stderr. `inChild` runs in
    // the child before the program starts (a size limit, another user);
    // `whileRunning` here meanwhile.
    Ended spawnPatchrun(const std::string& patch, const std::function<void()>& inChild = {},
                        const std::function<void(pid_t)>& whileRunning = {}, std::string outDir = "",
                        bool quiet = true) const {
        patchrun_child::Child child;
        child.patch = patch;
        child.outDir = outDir.empty() ? path("out") : outDir;
        child.quiet = quiet;
        child.out = open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        child.err = open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        child.inChild = inChild;
        child.whileRunning = whileRunning;
        Ended ended = patchrun_child::runPatchrun(child);
        close(child.out);
        close(child.err);
        ended.err = readText(path("stderr"));
        return ended;
    }

    const temp_folder::TempFolder folder_{"patchrun"};
    const std::string& dir_ = folder_.path();
};

// Audio2FFT (N = 1024, overlap 4) -> FFT2Audio on a sine: the WAV holds the
// sine delayed by 1024 samples, within the windows' sum error (0.16 % at this
// size and overlap) once four frames overlap.
const char* kChain = R"({
  "sampleRate": 48000, "samples": 12000, "block": 300,
  "modules": [
    {"name": "fft", "module": "Audio2FFT", "values": {"FFT Size": 2, "Overlap": 1, "Window": 1}},
    {"name": "ifft", "module": "FFT2Audio"}
  ],
  "inputs": [{"to": "fft.0", "signal": {"type": "sine", "frequency": 1000, "amplitude": 0.6}}],
  "connections": [{"from": "fft.Spectrum Out", "to": "ifft.Spectrum In"}],
  "outputs": [{"from": "ifft.1", "wav": "chain.wav"}]
})";

TEST_F(PatchRun, ChainRendersTheDelayedSineToAFloatWav) {
    const Result r = patchrun(writePatch("chain.json", kChain));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("chain.wav"), std::string::npos);
    const Wav w = readWav(path("out/chain.wav"));
    EXPECT_EQ(w.info.samplerate, 48000);
    EXPECT_EQ(w.info.channels, 1);
    EXPECT_EQ(w.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_EQ(w.samples.size(), 12000u);
    for (size_t t = 0; t < 1024; ++t) ASSERT_EQ(w.samples[t], 0.0f) << t;
    for (size_t t = 2048; t < w.samples.size(); ++t) {
        const double x = 0.6 * std::sin(2.0 * kPi * 1000.0 * double(t - 1024) / 48000.0);
        ASSERT_NEAR(w.samples[t], x, 0.0016 * 0.6 + 1e-5) << t;
    }
}

// Frames are stamped to the sample, so the block size leaves the output
// unchanged, down to one-sample blocks.
TEST_F(PatchRun, BlockSizeDoesNotChangeTheResult) {
    const std::string patch = writePatch("chain.json", kChain);
    std::vector<std::vector<float>> results;
    for (const char* block : {"1", "17", "4096"}) {
        const Result r = patchrun(patch, std::string("--block ") + block);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        results.push_back(readWav(path("out/chain.wav")).samples);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

// A stereo 24-bit WAV through the classic wave modifier set to clip at
// +-0.25: the output is the first channel, clipped. The patch takes the
// file's rate; --duration cuts the render.
TEST_F(PatchRun, WavThroughTheClassicWaveModifier) {
    std::vector<float> stereo;
    for (int i = 0; i < 8000; ++i) {
        stereo.push_back(static_cast<float>(0.5 * std::sin(2.0 * kPi * 300.0 * i / 32000.0)));
        stereo.push_back(-0.9f);  // a second channel that must be left out
    }
    writeWav(path("in.wav"), 32000, 2, stereo);
    const Result r = patchrun(writePatch("fold.json", R"({
      "modules": [{"name": "fold", "library": "Plim-wavemodifier", "values": {
        "hithresh": 1, "lothresh": -1, "hithresh2": 0.25, "lothresh2": -0.25, "hifold2": 0, "lofold2": 0, "level": 1}}],
      "inputs": [{"to": "fold.Input", "wav": "in.wav"}]
    })"), "--duration 0.2");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Wav w = readWav(path("out/fold.Output.wav"));
    EXPECT_EQ(w.info.samplerate, 32000);
    ASSERT_EQ(w.samples.size(), 6400u);
    for (size_t i = 0; i < w.samples.size(); ++i) {
        const float x = stereo[2 * i];
        ASSERT_NEAR(w.samples[i], std::clamp(x, -0.25f, 0.25f), 2e-6f) << i;  // 24-bit input
    }
}

// A WAV at another rate than the patch is resampled (linearly: a ramp stays
// a ramp at half the slope when the rate doubles).
TEST_F(PatchRun, WavAtAnotherRateIsResampled) {
    std::vector<float> ramp;
    for (int i = 0; i < 1000; ++i) ramp.push_back(static_cast<float>(i) / 1024.0f);
    writeWav(path("ramp.wav"), 22050, 1, ramp);
    const Result r = patchrun(writePatch("ramp.json", R"({
      "sampleRate": 44100, "samples": 2100,
      "modules": [{"name": "pass", "library": "Plim-wavemodifier", "values": {
        "hithresh": 1, "lothresh": -1, "hithresh2": 1, "lothresh2": -1, "level": 1}}],
      "inputs": [{"to": "pass.0", "wav": "ramp.wav"}],
      "outputs": [{"from": "pass.Output", "wav": "ramp_out.wav"}]
    })"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Wav w = readWav(path("out/ramp_out.wav"));
    ASSERT_EQ(w.samples.size(), 2100u);
    for (size_t i = 0; i < 1999; ++i) ASSERT_NEAR(w.samples[i], double(i) / 2048.0, 1e-6) << i;
    for (size_t i = 1999; i < 2100; ++i) ASSERT_EQ(w.samples[i], 0.0f) << i;
}

// Impulses into Convolver blob pins: a generated one (four taps of 0.5, 100
// samples apart) and one read from a WAV file (0.5 two samples late). Each
// output is the sine convolved with its impulse, 128 samples late (N = 256).
TEST_F(PatchRun, BlobInputsFromASignalAndAWav) {
    writeWav(path("ir.wav"), 44100, 1, {0.0f, 0.0f, 0.5f});
    const Result r = patchrun(writePatch("conv.json", R"({
      "sampleRate": 44100, "samples": 3000, "block": 100,
      "modules": [
        {"name": "taps", "module": "Convolver", "values": {"FFT Size": 0, "Gain": 10}},
        {"name": "late", "module": "Convolver", "values": {"FFT Size": 0, "Gain": 10}}
      ],
      "inputs": [
        {"to": "taps.Audio In", "signal": {"type": "sine", "frequency": 500, "amplitude": 0.4}},
        {"to": "late.Audio In", "signal": {"type": "sine", "frequency": 500, "amplitude": 0.4}},
        {"to": "taps.Impulse In", "signal": {"type": "impulse", "period": 100, "amplitude": 0.5}, "samples": 301},
        {"to": "late.Impulse In", "wav": "ir.wav"}
      ],
      "outputs": [{"from": "taps.Audio Out", "wav": "taps.wav"}, {"from": "late.Audio Out", "wav": "late.wav"}]
    })"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto x = [](int64_t t) { return t < 0 ? 0.0 : 0.4 * std::sin(2.0 * kPi * 500.0 * double(t) / 44100.0); };
    const Wav taps = readWav(path("out/taps.wav")), late = readWav(path("out/late.wav"));
    ASSERT_EQ(taps.samples.size(), 3000u);
    ASSERT_EQ(late.samples.size(), 3000u);
    for (int64_t t = 0; t < 3000; ++t) {
        const double expected = 0.5 * (x(t - 128) + x(t - 228) + x(t - 328) + x(t - 428));
        ASSERT_NEAR(taps.samples[size_t(t)], expected, 1e-5) << t;
        ASSERT_NEAR(late.samples[size_t(t)], 0.5 * x(t - 130), 1e-5) << t;
    }
}

struct BadPatch {
    const char* name;
    const char* json;      // null: no patch file at all
    const char* message;   // part of the one-line error
};

class PatchRunErrors : public PatchRun, public ::testing::WithParamInterface<BadPatch> {};

TEST_P(PatchRunErrors, OneLineErrorAndNonZeroExit) {
    const BadPatch c = GetParam();
    const std::string file = c.json ? writePatch("bad.json", c.json) : path("absent.json");
    const Result r = patchrun(file);
    EXPECT_EQ(r.exitCode, 1) << "crash or wrong exit; stderr: " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("qsm-host: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

#define QSM_CHAIN_MODULES                                                      \
    R"("modules": [{"name": "fft", "module": "Audio2FFT"}, {"name": "ifft", "module": "FFT2Audio"}])"

INSTANTIATE_TEST_SUITE_P(
    Cases, PatchRunErrors,
    ::testing::Values(
        BadPatch{"BadJson", R"({"modules": [ {"module": "Audio2FFT"} )", "bad JSON"},
        BadPatch{"NotAnObject", "[1, 2]", "must be a JSON object"},
        BadPatch{"NoPatchFile", nullptr, "cannot open patch file"},
        BadPatch{"UnknownModuleId", R"({"modules": [{"module": "NoSuchModule"}]})", "unknown module id \"NoSuchModule\""},
        BadPatch{"UnknownClassicLibrary", R"({"modules": [{"library": "NoSuchLibrary"}]})",
                 "cannot find classic library \"NoSuchLibrary\""},
        BadPatch{"UnknownPinName", "{" QSM_CHAIN_MODULES R"(, "connections": [{"from": "fft.Spectrum Out", "to": "ifft.Nope"}]})",
                 "unknown pin \"Nope\" of module \"ifft\""},
        BadPatch{"UnknownPinIndex", "{" QSM_CHAIN_MODULES R"(, "connections": [{"from": "fft.17", "to": "ifft.0"}]})",
                 "unknown pin \"17\" of module \"fft\""},
        BadPatch{"UnknownModuleInPin", "{" QSM_CHAIN_MODULES R"(, "connections": [{"from": "fx.0", "to": "ifft.0"}]})",
                 "unknown module \"fx\""},
        BadPatch{"InputIntoAnOutput", "{" QSM_CHAIN_MODULES R"(, "connections": [{"from": "fft.5", "to": "ifft.1"}]})",
                 "is not an input"},
        BadPatch{"BlobIntoAudio", "{" QSM_CHAIN_MODULES R"(, "connections": [{"from": "fft.5", "to": "fft.0"}]})",
                 "cannot connect an audio pin to a value pin"},
        BadPatch{"MissingWav", "{" QSM_CHAIN_MODULES R"(, "inputs": [{"to": "fft.0", "wav": "missing.wav"}]})",
                 "cannot open WAV"},
        BadPatch{"BadValue", R"({"modules": [{"module": "Audio2FFT", "values": {"FFT Size": "big"}}]})", "bad value"},
        BadPatch{"UnknownSignal", "{" QSM_CHAIN_MODULES R"(, "inputs": [{"to": "fft.0", "signal": {"type": "square"}}]})",
                 "unknown signal type \"square\""},
        BadPatch{"SignalIntoABlobWithoutLength",
                 R"({"modules": [{"module": "Convolver"}], "inputs": [{"to": "Convolver.Impulse In", "signal": {"type": "noise"}}]})",
                 "needs \"samples\""},
        BadPatch{"BadBlobLength",
                 R"({"modules": [{"module": "Convolver"}], "inputs": [{"to": "Convolver.1", "signal": {"type": "noise"}, "samples": 2.5}]})",
                 "\"samples\" must be a whole count"},
        BadPatch{"DuplicateName", R"({"modules": [{"module": "FFT2Audio"}, {"module": "FFT2Audio"}]})", "used twice"},
        BadPatch{"TwoOutputsOneFile",
                 "{" QSM_CHAIN_MODULES R"(, "outputs": [{"from": "ifft.1", "wav": "a.wav"}, {"from": "ifft.Audio Out", "wav": "a.wav"}]})",
                 "a.wav\" (output \"ifft.1\") and \""},
        BadPatch{"NumberOverflow", R"({"sampleRate": 1e999, "modules": [{"module": "Audio2FFT"}]})",
                 "bad.json\": bad JSON: number overflow"}),
    [](const auto& info) { return std::string(info.param.name); });

// One WAV file (at another rate than the patch, so resampled) into three
// pins: two pass-through modules and, twice, the pin of one of them (summed).
// Each pin sees the same stream from its start.
TEST_F(PatchRun, OneWavFeedsSeveralPinsAlike) {
    std::vector<float> ramp;
    for (int i = 0; i < 9000; ++i) ramp.push_back(static_cast<float>(i % 1000) / 4096.0f);
    writeWav(path("ramp.wav"), 22050, 1, ramp);
    const Result r = patchrun(writePatch("ramp.json", R"({
      "sampleRate": 44100, "samples": 17000, "block": 500,
      "modules": [
        {"name": "one", "library": "Plim-wavemodifier", "values": {"hithresh": 1, "lothresh": -1, "hithresh2": 1, "lothresh2": -1, "level": 1}},
        {"name": "two", "library": "Plim-wavemodifier", "values": {"hithresh": 1, "lothresh": -1, "hithresh2": 1, "lothresh2": -1, "level": 1}}
      ],
      "inputs": [{"to": "one.Input", "wav": "ramp.wav"}, {"to": "two.Input", "wav": "./ramp.wav"}, {"to": "two.Input", "wav": "ramp.wav"}],
      "outputs": [{"from": "one.Output", "wav": "one.wav"}, {"from": "two.Output", "wav": "two.wav"}]
    })"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Wav one = readWav(path("out/one.wav")), two = readWav(path("out/two.wav"));
    ASSERT_EQ(one.samples.size(), 17000u);
    ASSERT_EQ(two.samples.size(), 17000u);
    for (size_t i = 0; i < one.samples.size(); ++i) {
        // Halfway between two samples of the file: their mean (not across a ramp's restart).
        const size_t k = i / 2;
        const double a = ramp[k], b = k + 1 < ramp.size() ? ramp[k + 1] : a;
        if ((k + 1) % 1000 != 0) {
            ASSERT_NEAR(one.samples[i], i % 2 ? (a + b) / 2 : a, 1e-6) << i;
        }
        ASSERT_EQ(two.samples[i], 2.0f * one.samples[i]) << i;
    }
}

// A WAV file stating a rate outside 1000..768000 Hz (written by hand: sound
// libraries refuse to write some of them) is refused, naming the file, when
// the patch would take its rate.
TEST_F(PatchRun, WavRateOutside1000To768000IsRefused) {
    auto writeRate = [&](const std::string& name, uint32_t rate) {
        std::vector<int16_t> samples(64, 1000);
        const uint32_t data = uint32_t(samples.size() * 2);
        std::ofstream f(path(name), std::ios::binary);
        auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        f.write("RIFF", 4), u32(36 + data), f.write("WAVEfmt ", 8), u32(16), u16(1), u16(1), u32(rate), u32(rate * 2),
            u16(2), u16(16), f.write("data", 4), u32(data);
        f.write(reinterpret_cast<const char*>(samples.data()), data);
    };
    const std::vector<std::pair<uint32_t, bool>> rates = {
        {1, false}, {999, false}, {1000, true}, {768000, true}, {768001, false}, {1000000000, false}};
    for (const auto& [rate, taken] : rates) {
        const std::string name = "rate" + std::to_string(rate) + ".wav";
        writeRate(name, rate);
        const Result r = patchrun(writePatch("rate.json", R"({
          "modules": [{"name": "pass", "library": "Plim-wavemodifier"}],
          "inputs": [{"to": "pass.Input", "wav": ")" + name + R"("}], "samples": 100})"));
        if (taken) {
            EXPECT_EQ(r.exitCode, 0) << rate << ": " << r.err;
            continue;
        }
        EXPECT_EQ(r.exitCode, 1) << rate << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(path(name)), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("outside 1000..768000"), std::string::npos) << r.err;
    }
}

using folder_contents::listFolder;
using folder_contents::readBytes;

// The size of the largest hidden file (a run's new file) in a folder; -1
// when there is none.
off_t largestHidden(const std::string& dir) {
    off_t largest = -1;
    DIR* folder = opendir(dir.c_str());
    if (!folder) return largest;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (name[0] == '.' && name != "." && name != ".." &&
            fstatat(dirfd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            largest = std::max(largest, st.st_size);
    }
    closedir(folder);
    return largest;
}

// Whether a child has ended (left to be waited for).
bool hasEnded(pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

// Waits (a minute at most) until a run's new files in `dir` hold 64 KiB,
// then stops the run. True when it stopped with every new file still under
// `below` bytes: its WAVs still being written, so its commit not begun.
// Continue it with SIGCONT.
bool stopWhileRendering(pid_t child, const std::string& dir, off_t below) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (largestHidden(dir) < 65536 && !hasEnded(child) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (kill(child, SIGSTOP) != 0) return false;
    siginfo_t info{};
    const bool stopped = waitid(P_PID, static_cast<id_t>(child), &info, WSTOPPED | WEXITED | WNOWAIT) == 0 &&
                         info.si_code == CLD_STOPPED;
    if (!stopped) return false;
    const off_t largest = largestHidden(dir);
    return largest >= 65536 && largest < below;
}

const char* kTake = R"({
  "sampleRate": 48000, "samples": 48000, "block": 256,
  "modules": [{"name": "pass", "library": "Plim-wavemodifier"}],
  "inputs": [{"to": "pass.Input", "signal": {"type": "noise"}}],
  "outputs": [{"from": "pass.Output", "wav": "take.wav"}]
})";

// A view of the spectral pack's analyser, drawn without a module behind it.
std::string analyserView(const std::string& png) {
    return R"({"gui": "SpAnalyzer", "width": 240, "height": 160)" + (png.empty() ? "" : ", \"png\": \"" + png + "\"") +
           "}";
}

// A short run of a pass-through module: the WAV outputs and views given.
std::string passPatch(const std::string& outputs, const std::string& views, int64_t samples = 4800) {
    return R"({"sampleRate": 48000, "samples": )" + std::to_string(samples) +
           R"(, "modules": [{"name": "pass", "library": "Plim-wavemodifier"}],
      "inputs": [{"to": "pass.Input", "signal": {"type": "noise"}}], "outputs": [)" + outputs +
           R"(], "views": [)" + views + "]}";
}

std::string wavOutput(const std::string& name) { return R"({"from": "pass.Output", "wav": ")" + name + "\"}"; }

// A run that writes no WAV (its one module has no audio output), only the
// views given; short by default.
std::string viewPatch(const std::string& views, int64_t samples = 4800) {
    return R"({"samples": )" + std::to_string(samples) + R"(, "modules": [{"name": "fft", "module": "Audio2FFT"}],
      "inputs": [{"to": "fft.Audio In", "signal": {"type": "noise"}}], "views": [)" + views + "]}";
}

// The files of each kind a run saves: a WAV output and a view's PNG.
struct SavedFile {
    const char* kind;
    std::string (*patch)(const std::string& name);  // a patch that saves only `name`
    const char* name;
};
const SavedFile kSavedFiles[] = {
    {"WAV", [](const std::string& name) { return passPatch(wavOutput(name), ""); }, "take.wav"},
    {"PNG", [](const std::string& name) { return viewPatch(analyserView(name)); }, "view.png"},
};

// The disk fills before the file is complete (a file-size limit of half the
// file on the child, whose writes past it then fail, whether the child
// ignores SIGXFSZ or not: the run itself ignores it): the error names the
// file, the user's existing one is there byte for byte, and nothing else is
// left.
TEST_F(PatchRun, AFailedWriteLeavesTheExistingFileAsItWas) {
    for (const SavedFile& f : kSavedFiles) {
        SCOPED_TRACE(f.kind);
        const std::string patch = writePatch("save.json", f.kind == std::string("WAV") ? kTake : f.patch(f.name));
        const std::string target = path("out/") + f.name;
        Result r = patchrun(patch);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        struct stat whole {};
        ASSERT_EQ(stat(target.c_str(), &whole), 0);
        const std::string precious = "RIFF and then some bytes the user recorded";
        std::ofstream(target, std::ios::binary) << precious;

        const rlim_t half = static_cast<rlim_t>(whole.st_size / 2);
        for (const auto action : {SIG_IGN, SIG_DFL}) {
            SCOPED_TRACE(action == SIG_IGN ? "SIGXFSZ ignored" : "SIGXFSZ by default");
            const Ended ended = spawnPatchrun(patch, [half, action] {
                signal(SIGXFSZ, action);
                const rlimit limit{half, half};
                setrlimit(RLIMIT_FSIZE, &limit);
            });
            const std::string& err = ended.err;
            EXPECT_EQ(ended.exitCode, 1) << "signal " << ended.signal << ": " << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            EXPECT_NE(err.find(target + "\" failed"), std::string::npos) << err;
            EXPECT_EQ(readBytes(target), precious);
            EXPECT_EQ(listFolder(path("out")), f.name + std::string("\n"));
        }

        // Without the limit the run replaces it with the whole file.
        r = patchrun(patch);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readBytes(target).size(), size_t(whole.st_size));
        EXPECT_EQ(listFolder(path("out")), f.name + std::string("\n"));
        std::system(("rm -rf '" + path("out") + "'").c_str());
    }
}

// What is at an output's name and is no regular file (a folder, a FIFO, a
// symbolic link, a socket) is refused promptly, without being opened, and
// left as it was, as are the link's target and the files the run's other
// outputs (a WAV and a PNG) would have replaced.
TEST_F(PatchRun, AnOutputThatIsNoRegularFileIsLeftAlone) {
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    std::ofstream(path("out/kept.wav")) << "kept";
    std::ofstream(path("out/kept.png")) << "kept picture";
    std::ofstream(path("elsewhere")) << "the link's target";
    using Make = std::function<bool(const std::string&)>;
    const std::vector<std::pair<const char*, Make>> odd = {
        {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0777) == 0; }},
        {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
        {"symbolic link", [&](const std::string& p) { return symlink(path("elsewhere").c_str(), p.c_str()) == 0; }},
        {"socket", [](const std::string& p) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             if (p.size() >= sizeof address.sun_path) return false;
             std::copy(p.begin(), p.end(), address.sun_path);
             const int s = socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound = bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
             close(s);
             return bound;
         }},
    };
    for (const char* oddName : {"odd.wav", "odd.png"}) {
        const bool png = std::string(oddName) == "odd.png";
        const std::string patch = writePatch(
            "odd.json", passPatch(wavOutput("kept.wav") + (png ? "" : ", " + wavOutput("odd.wav")),
                                  analyserView("kept.png") + (png ? ", " + analyserView("odd.png") : "")));
        for (const auto& [kind, make] : odd) {
            SCOPED_TRACE(std::string(kind) + " at " + oddName);
            const std::string at = path("out/") + oddName;
            ASSERT_TRUE(make(at));
            struct stat before {};
            ASSERT_EQ(lstat(at.c_str(), &before), 0);
            const Ended ended = spawnPatchrun(patch);
            EXPECT_FALSE(ended.hung);
            EXPECT_EQ(ended.exitCode, 1) << ended.err;
            EXPECT_NE(ended.err.find(at + "\" exists and is not a regular file"), std::string::npos) << ended.err;
            struct stat after {};
            ASSERT_EQ(lstat(at.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(readBytes(path("out/kept.wav")), "kept");
            EXPECT_EQ(readBytes(path("out/kept.png")), "kept picture");
            EXPECT_EQ(readBytes(path("elsewhere")), "the link's target");
            EXPECT_EQ(listFolder(path("out")), std::string("kept.png\nkept.wav\n") + oddName + "\n");
            std::system(("rm -rf '" + at + "'").c_str());
        }
    }
}

// Two outputs that reach one file, however they name it, are refused before
// anything is written, naming both: a PNG named as the WAV output, two views
// on one name, two views of one GUI by their default name, and default WAV
// names from module names that differ only in slashes or in a folder link.
TEST_F(PatchRun, TwoOutputsOfOneFileAreRefusedNamingBoth) {
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(path("out/a").c_str(), 0777), 0);
    ASSERT_EQ(symlink(".", path("out/here").c_str()), 0);
    std::ofstream(path("out/x.wav")) << "the user's take";
    const std::string pass = R"({"library": "Plim-wavemodifier", "name": ")";
    auto modules = [&](const std::string& first, const std::string& second) {
        return R"({"samples": 4800, "modules": [)" + pass + first + "\"}, " + pass + second + R"("}],
          "inputs": [{"to": ")" + first + R"(.Input", "signal": {"type": "noise"}}]})";
    };
    const struct {
        const char* what;
        std::string json;
        std::string first, second;  // the files named, each with its output
    } cases[] = {
        {"a PNG named as the WAV", passPatch(wavOutput("x.wav"), analyserView("x.wav")),
         "x.wav\" (output \"pass.Output\")", "x.wav\" (view 1, \"SpAnalyzer\")"},
        {"two views on one name", passPatch(wavOutput("y.wav"), analyserView("v.png") + ", " + analyserView("v.png")),
         "v.png\" (view 1, \"SpAnalyzer\")", "v.png\" (view 2, \"SpAnalyzer\")"},
        {"two default views", passPatch(wavOutput("y.wav"), analyserView("") + ", " + analyserView("")),
         "SpAnalyzer.png\" (view 1, \"SpAnalyzer\")", "SpAnalyzer.png\" (view 2, \"SpAnalyzer\")"},
        {"repeated slashes", modules("a/p", "a//p"), "a/p.Output.wav\" (output \"a/p.Output\")",
         "a//p.Output.wav\" (output \"a//p.Output\")"},
        {"a folder link", modules("p", "here/p"), "p.Output.wav\" (output \"p.Output\")",
         "here/p.Output.wav\" (output \"here/p.Output\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = patchrun(writePatch("two.json", c.json));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("two outputs write one file: \"" + path("out/") + c.first + " and \"" + path("out/") +
                             c.second),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(listFolder(path("out")), "a\nhere\nx.wav\n");
        EXPECT_EQ(listFolder(path("out/a")), "");
        EXPECT_EQ(readBytes(path("out/x.wav")), "the user's take");
    }
}

// A name holding a newline, a tab, a quote, other control characters (here
// 0x01, an escape sequence and DEL), a backslash, C1 controls (U+009B, a
// terminal's one-character escape sequence, and U+0085, a line break) and the
// line and paragraph separators keeps the error on one line: each message
// that quotes a name shows these escaped, whichever part of the run refuses
// it (the patch file's own name, an option, a WAV input, a classic library,
// a view's library, module, pin or GUI, two outputs of one file, a pin in
// "values" that holds a NUL), and no control character of it reaches the
// line raw. A classic library and the spectral library (found in a
// --lib-dir) at such a path that is no library: the loader's error, whose
// own text names the path again, shows the path once and its reason
// quoted. A name of bytes that are not UTF-8 (one never
// in UTF-8, an overlong '/', a surrogate, a stray continuation byte, a
// truncated sequence; only a file name or an option can hold these, a JSON
// text cannot) shows each of them as \xNN. A run that succeeds prints one
// `wrote "<path>"` line per output, quoted alike.
TEST_F(PatchRun, TableANameIsQuotedWithItsControlCharactersEscaped) {
    const std::string odd = "a\n\t\"\x01\x1b[2J\x7f\\\xc2\x9b\xc2\x85\xe2\x80\xa8\xe2\x80\xa9" "b";
    // As the patch's JSON writes it, and as a message shows it.
    const std::string inJson = R"(a\n\t\"\u0001\u001b[2J\u007f\\\u009b\u0085\u2028\u2029b)";
    const std::string shown = R"(a\n\t\"\x01\x1b[2J\x7f\\\u009b\u0085\u2028\u2029b)";
    const std::string notUtf8 = "\xff\xc0\xaf\xed\xa0\x80\x85\xe2\x82";
    const std::string notUtf8Shown = R"(\xff\xc0\xaf\xed\xa0\x80\x85\xe2\x82)";
    const std::string oddModule = R"({"samples": 4800, "modules": [{"name": ")" + inJson +
                                  R"(", "library": "Plim-wavemodifier"}], "views": [)";
    // Files that exist but are no library (longer than an ELF header, so the
    // loader's reason is that header's).
    const std::string noLibrary(256, 'x');
    std::ofstream(path(odd + ".so")) << noLibrary;
    ASSERT_EQ(mkdir(path(odd).c_str(), 0777), 0);
    std::ofstream(path(odd + "/QuorinSpectralModules.so")) << noLibrary;
    const struct {
        const char* what;
        std::string patchName, json, extra;
        std::string said;
    } cases[] = {
        {"the patch file", odd + ".json", "{", "", "\"" + path(shown) + ".json\": bad JSON"},
        {"a patch file named in bytes that are not UTF-8", notUtf8 + ".json", "{", "",
         "\"" + path(notUtf8Shown) + ".json\": bad JSON"},
        {"an option's value", "chain.json", kChain, "--block '" + odd + "'",
         "--block takes a number from 1 to 8192, not \"" + shown + "\""},
        {"an option's value in bytes that are not UTF-8", "chain.json", kChain, "--block '" + notUtf8 + "'",
         "--block takes a number from 1 to 8192, not \"" + notUtf8Shown + "\""},
        {"a WAV input", "odd.json", "{" QSM_CHAIN_MODULES R"(, "inputs": [{"to": "fft.0", "wav": ")" + inJson + "\"}]}",
         "", "cannot open WAV \"" + path(shown) + "\": "},
        {"a classic library", "odd.json", R"({"modules": [{"name": "m", "library": ")" + inJson + "\"}]}", "",
         "cannot find classic library \"" + shown + "\" (module \"m\")"},
        {"a classic library that is none", "odd.json",
         R"({"modules": [{"name": "m", "library": ")" + path(inJson) + ".so\"}]}", "",
         "cannot load classic library \"" + path(shown) + ".so\": cannot load library \"" + path(shown) +
             ".so\": \"invalid ELF header\"\n"},
        {"a spectral library that is none", "chain.json", kChain, "--lib-dir '" + path(odd) + "'",
         "cannot load the spectral library: cannot load library \"" + path(shown) +
             "/QuorinSpectralModules.so\": \"invalid ELF header\"\n"},
        {"a view's library", "odd.json", viewPatch(R"({"gui": "SpAnalyzer", "library": ")" + inJson + "\"}"), "",
         "cannot find the library \"" + shown + "\" of view \"SpAnalyzer\""},
        {"a view's module", "odd.json", oddModule + R"({"module": ")" + inJson + "\"}]}", "",
         "view module \"" + shown + "\" is not a spectral module"},
        {"a view's pin", "odd.json", oddModule + R"({"gui": "SpAnalyzer", "pins": {"0": ")" + inJson + ".Output\"}}]}",
         "", "view pin \"" + shown + ".Output\" is not an output of a spectral module"},
        {"a view's GUI", "odd.json", viewPatch(R"({"gui": ")" + inJson + "\"}"), "",
         "view \"" + shown + "\": the factory did not create the GUI (subtype 2)"},
        {"two outputs of one file", "odd.json", passPatch(wavOutput(inJson) + ", " + wavOutput(inJson), ""), "",
         "two outputs write one file: \"" + path("out/") + shown + "\" (output \"pass.Output\") and \""},
        {"a pin in \"values\" that holds a NUL", "odd.json",
         R"({"modules": [{"name": "m", "library": "Plim-wavemodifier", "values": {")" + inJson + R"(\u0000": 1}}]})",
         "", "module 1: pin \"" + shown + "\\x00\" of \"values\" holds a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = patchrun(writePatch(c.patchName, c.json), c.extra);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(std::count_if(r.err.begin(), r.err.end(), [](unsigned char b) { return b < 0x20 || b == 0x7f; }), 1)
            << "a control character besides the line's end: " << r.err;
        EXPECT_EQ(r.err.rfind("qsm-host: error: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(access(path("out").c_str(), F_OK), -1);
    }

    SCOPED_TRACE("the wrote lines");
    const std::string out = path("out" + notUtf8);
    const std::string patch =
        writePatch("wrote.json", passPatch(wavOutput(inJson + ".wav"), analyserView(inJson + ".png")));
    const Result r = run("patchrun '" + patch + "' --out '" + out + "' --quiet");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string shownOut = path("out" + notUtf8Shown + "/");
    EXPECT_EQ(r.out, "wrote \"" + shownOut + shown + ".wav\"\nwrote \"" + shownOut + shown + ".png\"\n");
    EXPECT_EQ(listFolder(out), odd + ".png\n" + odd + ".wav\n");
}

// Waits (a minute at most) until a run's new files in `dir` hold 64 KiB, so
// its render is under way. False when the run ended first or never got there.
bool waitUntilRendering(pid_t child, const std::string& dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!hasEnded(child) && std::chrono::steady_clock::now() < deadline) {
        if (largestHidden(dir) >= 65536) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A run ended by a signal in the middle of a long render (once the new WAV
// holds some of it): the run's new files (the WAV's and the view's) are
// removed, the outputs there before are as they were, and the run ends by
// the signal (a shell shows 128 + the signal). Every signal whose default
// action ends the process, sent to the run: the usual interrupts, the
// user's, the timers', SIGXCPU, SIGIO, SIGPWR, SIGSTKFLT and the first and
// last real-time signals; then SIGXCPU as the kernel sends it when a
// CPU-time limit is reached (a soft limit of 1 s; the hard one, SIGKILL's,
// far above).
TEST_F(PatchRun, AnInterruptedRunLeavesNoNewFile) {
    const std::string patch =
        writePatch("long.json", passPatch(wavOutput("take.wav"), analyserView("view.png"), 48000LL * 3600));
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    std::ofstream(path("out/take.wav")) << "the user's take";
    std::ofstream(path("out/view.png")) << "the user's picture";
    const auto endsBy = [&](int sig, const std::function<void()>& inChild, bool send) {
        bool rendering = false;
        const Ended ended = spawnPatchrun(patch, inChild, [&](pid_t child) {
            rendering = waitUntilRendering(child, path("out"));
            if (send) kill(child, sig);
        });
        EXPECT_TRUE(rendering);
        EXPECT_FALSE(ended.hung);
        EXPECT_EQ(ended.signal, sig) << "exit code " << ended.exitCode << ": " << ended.err;
        EXPECT_EQ(listFolder(path("out")), "take.wav\nview.png\n");
        EXPECT_EQ(readBytes(path("out/take.wav")), "the user's take");
        EXPECT_EQ(readBytes(path("out/view.png")), "the user's picture");
    };
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                          SIGPWR, SIGSTKFLT, SIGIO, SIGRTMIN, SIGRTMAX}) {
        SCOPED_TRACE(strsignal(sig));
        endsBy(sig, {}, true);
    }
    SCOPED_TRACE("a CPU-time limit");
    endsBy(SIGXCPU, [] {
        const rlimit limit{1, 600};
        setrlimit(RLIMIT_CPU, &limit);
    }, false);
}

// A symbolic link planted at one of a run's targets during the render (the
// run stopped while its WAVs are still being written, so before its commit):
// the commit refuses it before anything is replaced, naming it and saying
// so; every target is as it was (the link and its target too) and no new
// file is left.
TEST_F(PatchRun, ATargetChangedDuringTheRunStopsTheWholeCommit) {
    constexpr int64_t kSamples = 48000 * 60;
    const std::string patch = writePatch(
        "three.json",
        passPatch(wavOutput("a.wav") + ", " + wavOutput("b.wav") + ", " + wavOutput("c.wav"), analyserView("v.png"),
                  kSamples));
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    const char* const names[] = {"a.wav", "b.wav", "c.wav", "v.png"};
    for (const char* name : names) std::ofstream(path("out/") + name) << "old " << name;
    std::ofstream(path("elsewhere")) << "the link's target";
    bool planted = false;
    const Ended ended = spawnPatchrun(patch, {}, [&](pid_t child) {
        if (stopWhileRendering(child, path("out"), 4 * kSamples))
            planted = unlink(path("out/b.wav").c_str()) == 0 &&
                      symlink(path("elsewhere").c_str(), path("out/b.wav").c_str()) == 0;
        kill(child, SIGCONT);
    });
    ASSERT_TRUE(planted) << "the run was not stopped during its render";
    EXPECT_FALSE(ended.hung);
    EXPECT_EQ(ended.exitCode, 1) << ended.err;
    EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
    EXPECT_NE(ended.err.find(path("out/b.wav") + "\" exists and is not a regular file"), std::string::npos)
        << ended.err;
    EXPECT_NE(ended.err.find("no output was replaced"), std::string::npos) << ended.err;
    for (const char* name : {"a.wav", "c.wav", "v.png"})
        EXPECT_TRUE(readBytes(path("out/") + name) == std::string("old ") + name) << name << " was replaced";
    char link[PATH_MAX] = {};
    EXPECT_GT(readlink(path("out/b.wav").c_str(), link, sizeof link - 1), 0);
    EXPECT_EQ(std::string(link), path("elsewhere"));
    EXPECT_EQ(readBytes(path("elsewhere")), "the link's target");
    EXPECT_EQ(listFolder(path("out")), "a.wav\nb.wav\nc.wav\nv.png\n");
}

// SIGTERM or SIGQUIT sent as soon as the first of 100 outputs is in place
// (seen through inotify), so during the commit: the commit holds it until
// its last output is in place. Whenever the signal arrives, every output is
// new and no new file is left; the run ends by the signal (or exits 0, had
// it ended before the signal came).
TEST_F(PatchRun, ASignalDuringTheCommitTakesEffectAfterIt) {
    constexpr int kOutputs = 100;
    std::string outputs;
    for (int i = 0; i < kOutputs; ++i) outputs += (i ? ", " : "") + wavOutput("o" + std::to_string(i) + ".wav");
    const std::string patch = writePatch("many.json", passPatch(outputs, "", 480));
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    for (const int sig : {SIGTERM, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        for (int i = 0; i < kOutputs; ++i) std::ofstream(path("out/o") + std::to_string(i) + ".wav") << "old";
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, path("out").c_str(), IN_MOVED_TO), 0);
        bool sent = false;
        const Ended ended = spawnPatchrun(patch, {}, [&](pid_t child) {
            // The first output's name moved to (not a temporary's, ".name...").
            for (pollfd p{watch, POLLIN, 0}; !sent && poll(&p, 1, 60000) > 0;) {
                alignas(inotify_event) char events[4096];
                const ssize_t n = read(watch, events, sizeof events);
                for (ssize_t at = 0; at < n && !sent;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                    sent = e->len > 0 && e->name[0] != '.' && kill(child, sig) == 0;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
        });
        close(watch);
        EXPECT_TRUE(sent);
        EXPECT_FALSE(ended.hung);
        EXPECT_TRUE(ended.signal == sig || ended.exitCode == 0) << "exit code " << ended.exitCode << ": " << ended.err;
        int old = 0;
        for (int i = 0; i < kOutputs; ++i) old += readBytes(path("out/o") + std::to_string(i) + ".wav") == "old";
        EXPECT_EQ(old, 0) << "outputs left old of " << kOutputs;
        EXPECT_EQ(largestHidden(path("out")), -1);
    }
}

// SIGTERM while a library saves a file of its own: Dbg, armed, dumps the
// first valid frame of the 1024-point Audio2FFT inside its block call, and
// the first write to its listing's temporary raises SIGTERM in that thread
// (save_faults' signal fault). The library's save completes: the dump folder
// holds the three dump files and no temporary, the listing whole (its header
// and the 513 bins in order). The run's own new file is removed, the output
// there before is as it was, and the run ends by SIGTERM.
TEST_F(PatchRun, ASignalDuringALibrarySaveLetsTheSaveComplete) {
    const std::string patch = writePatch("dump.json", R"({
      "sampleRate": 48000, "samples": 9600, "block": 256,
      "modules": [{"name": "fft", "module": "Audio2FFT", "values": {"FFT Size": 2, "Overlap": 1}},
                  {"name": "dbg", "module": "Dbg", "values": {"Dump": true}}],
      "inputs": [{"to": "fft.Audio In", "signal": {"type": "sine", "frequency": 1000, "amplitude": 0.5}}],
      "connections": [{"from": "fft.Spectrum Out", "to": "dbg.Spectrum In"}],
      "outputs": [{"from": "dbg.Audio Out", "wav": "dbg.wav"}]
    })");
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(path("dump").c_str(), 0777), 0);
    std::ofstream(path("out/dbg.wav")) << "the user's take";
    const std::string dump = path("dump");
    const std::string fault = "signal:Debug_SpectrumList:" + std::to_string(SIGTERM);
    const Ended ended = spawnPatchrun(patch, [&] {
        setenv("QSM_DUMP_DIR", dump.c_str(), 1);
        patchrun_child::injectFaults(fault);
    });
    EXPECT_FALSE(ended.hung);
    EXPECT_EQ(ended.signal, SIGTERM) << "exit code " << ended.exitCode << ": " << ended.err;
    EXPECT_EQ(listFolder(path("out")), "dbg.wav\n");
    EXPECT_TRUE(readBytes(path("out/dbg.wav")) == "the user's take") << "dbg.wav was replaced";
    EXPECT_EQ(listFolder(dump), "Debug_IFFT.wav\nDebug_SpectrumList.txt\nDebug_SpectrumPlot.wav\n");

    const std::string text = readBytes(dump + "/Debug_SpectrumList.txt");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    std::istringstream listing(text);
    std::string line;
    ASSERT_TRUE(std::getline(listing, line));
    EXPECT_EQ(line, "FFT SIZE = 1024");
    ASSERT_TRUE(std::getline(listing, line));
    EXPECT_EQ(line, "");
    int bins = 0;
    for (; std::getline(listing, line); ++bins) {
        int index = -1;
        float x, y, r, p;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d X=%f Y=%f R=%f P=%f", &index, &x, &y, &r, &p), 5) << line;
        ASSERT_EQ(index, bins) << line;
    }
    EXPECT_EQ(bins, 513);
}

// Lines that meet a closed pipe (stdout and stderr, as `2>&1 | head -c 60`
// leaves them; the render long enough to print progress lines) do not end
// a run: it exits 0 with its output in place.
TEST_F(PatchRun, ALineToAClosedPipeDoesNotFailARun) {
    const std::string patch = writePatch("long.json", viewPatch(analyserView("view.png"), 24000000));
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    std::ofstream(path("out/view.png")) << "the user's picture";
    const Ended ended = spawnPatchrun(
        patch,
        [] {
            int ends[2];
            if (pipe(ends) != 0) _exit(126);
            close(ends[0]);
            dup2(ends[1], 1);
            dup2(ends[1], 2);
        },
        {}, "", false);
    EXPECT_FALSE(ended.hung);
    EXPECT_EQ(ended.exitCode, 0) << "signal " << ended.signal;
    EXPECT_EQ(readBytes(path("out/view.png")).substr(0, 4), "\x89PNG");
    EXPECT_EQ(listFolder(path("out")), "view.png\n");
}

// A view that cannot be drawn (a GUI id the library does not know, a
// library that is not there) or whose default PNG name (from its GUI id)
// would reach outside the output folder is refused before the render of an
// hour of audio begins, naming the view: the output folder is never made,
// no file is started.
TEST_F(PatchRun, ABadViewIsRefusedBeforeTheRender) {
    const struct {
        const char* view;
        const char* message;
    } cases[] = {
        {R"({"gui": "NoSuchGui"})", "view \"NoSuchGui\": "},
        {R"({"gui": "SpAnalyzer", "library": "NoSuchLibrary"})", "library \"NoSuchLibrary\" of view \"SpAnalyzer\""},
        {R"({"gui": "../escaped"})", "view \"../escaped\": its file \"../escaped.png\""},
        {R"({"gui": "a/b"})", "view \"a/b\": its file \"a/b.png\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        const std::string patch =
            writePatch("view.json", viewPatch(analyserView("fine.png") + ", " + c.view, 48000LL * 3600));
        const Ended ended = spawnPatchrun(patch);
        EXPECT_FALSE(ended.hung);
        EXPECT_EQ(ended.exitCode, 1) << ended.err;
        EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
        EXPECT_NE(ended.err.find(c.message), std::string::npos) << ended.err;
        EXPECT_EQ(access(path("out").c_str(), F_OK), -1);
        EXPECT_EQ(access(path("escaped.png").c_str(), F_OK), -1);
    }
}

// A save keeps the mode of the file it replaces (a private 0600 file stays
// private; as root a 0444 file is replaced, as open() would allow, and stays
// 0444) and, where the run may set them (as root), its owner and group.
TEST_F(PatchRun, ASaveKeepsTheModeAndOwnerOfTheFileItReplaces) {
    const bool root = geteuid() == 0;
    for (const SavedFile& f : kSavedFiles) {
        const std::string patch = writePatch("save.json", f.patch(f.name));
        const std::string target = path("out/") + f.name;
        for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0444)}) {
            if (mode == 0444 && !root) continue;  // refused, below
            SCOPED_TRACE(std::string(f.kind) + " of mode 0" + std::to_string(mode >> 6) + std::to_string((mode >> 3) & 7) + std::to_string(mode & 7));
            std::system(("mkdir -p '" + path("out") + "'").c_str());
            std::ofstream(target) << "the user's file";
            ASSERT_EQ(chmod(target.c_str(), mode), 0);
            if (root) {
                ASSERT_EQ(chown(target.c_str(), 4242, 4343), 0);
            }
            const Result r = patchrun(patch);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            struct stat st {};
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            EXPECT_NE(readBytes(target), "the user's file");
            EXPECT_EQ(st.st_mode & 07777, mode);
            if (root) {
                EXPECT_EQ(st.st_uid, 4242u);
                EXPECT_EQ(st.st_gid, 4343u);
            }
            EXPECT_EQ(listFolder(path("out")), f.name + std::string("\n"));
        }
        std::system(("rm -rf '" + path("out") + "'").c_str());
    }
}

// A file the run may not write (read-only, to a run without the right to
// override file modes: as root the run gives that right up, for itself and
// the program it starts, and keeps reaching the test's folder whatever the
// modes of the folders above it) is refused before anything is written, and
// left as it was.
TEST_F(PatchRun, AReadOnlyFileIsRefused) {
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    ASSERT_EQ(chmod(path("out").c_str(), 0777), 0);  // whatever the umask
    for (const SavedFile& f : kSavedFiles) {
        SCOPED_TRACE(f.kind);
        const std::string patch = writePatch("save.json", f.patch(f.name));
        ASSERT_EQ(chmod(patch.c_str(), 0644), 0);
        const std::string target = path("out/") + f.name;
        std::ofstream(target) << "the user's file";
        ASSERT_EQ(chmod(target.c_str(), 0444), 0);
        const Ended ended = spawnPatchrun(patch, [] {
            if (geteuid() == 0 &&
                (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE) != 0 || prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH) != 0))
                _exit(126);
        });
        EXPECT_EQ(ended.exitCode, 1) << ended.err;
        EXPECT_EQ(std::count(ended.err.begin(), ended.err.end(), '\n'), 1) << ended.err;
        EXPECT_NE(ended.err.find(target + "\" may not be written"), std::string::npos) << ended.err;
        EXPECT_EQ(readBytes(target), "the user's file");
        EXPECT_EQ(listFolder(path("out")), f.name + std::string("\n"));
        ASSERT_EQ(unlink(target.c_str()), 0);
    }
}

// Every legal name and path can be saved: a 255-byte name (the longest a
// folder holds), and a path of PATH_MAX - 1 bytes, deep in folders made one
// by one relative to the last. Files planted under the names the runner and
// the libraries used to give their temporaries (FIFOs, so that opening one
// would block) do not stop a save either.
TEST_F(PatchRun, AnyLegalNameAndPathIsSaved) {
    // out/ddd.../ddd.../...: a folder path of `length` bytes.
    auto deepFolder = [&](size_t length, std::string& folder) {
        folder = path("out");
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        int at = open(folder.c_str(), O_PATH | O_DIRECTORY);
        while (folder.size() < length) {
            const size_t remaining = length - folder.size() - 1;  // after the slash
            const size_t take = remaining <= 200 ? remaining : remaining == 201 ? 150 : 200;
            const std::string part(take, 'd');
            ASSERT_EQ(mkdirat(at, part.c_str(), 0777), 0);
            const int next = openat(at, part.c_str(), O_PATH | O_DIRECTORY);
            ASSERT_GE(next, 0);
            close(at);
            at = next;
            folder += "/" + part;
        }
        close(at);
    };
    const size_t kPathMax = PATH_MAX - 1;  // bytes, without the terminating zero
    for (const SavedFile& f : kSavedFiles) {
        for (const bool deep : {false, true}) {
            SCOPED_TRACE(std::string(f.kind) + (deep ? " at the longest path" : " of the longest name"));
            std::string name = std::string(NAME_MAX - 4, 'n') + (f.kind == std::string("WAV") ? ".wav" : ".png");
            std::string folder = path("out");
            if (deep) {
                name = name.substr(name.size() - 100);
                deepFolder(kPathMax - 1 - name.size(), folder);
                ASSERT_EQ(folder.size() + 1 + name.size(), kPathMax);
            }
            const std::string patch = writePatch("save.json", f.patch(name));
            const Ended ended = spawnPatchrun(patch, {}, {}, folder);
            EXPECT_EQ(ended.exitCode, 0) << ended.err;
            const std::string target = folder + "/" + name;
            const std::string bytes = readBytes(target);
            EXPECT_EQ(bytes.substr(0, 4), f.kind == std::string("WAV") ? "RIFF" : "\x89PNG");
            EXPECT_EQ(listFolder(folder), name + "\n");
            std::system(("rm -rf '" + path("out") + "'").c_str());
        }
    }

    // The old temporaries: ".take.wav." and six hex digits, ".take.wav.<pid>-<n>.tmp".
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    const std::string patch = writePatch("save.json", kSavedFiles[0].patch("take.wav"));
    std::vector<std::string> planted;
    for (const char* digits : {"000000", "123abc", "ffffff"}) planted.push_back(path("out/.take.wav.") + digits);
    const Ended ended = spawnPatchrun(patch, [&] {
        for (int n = 0; n < 8; ++n)
            mkfifo((path("out/.take.wav.") + std::to_string(getpid()) + "-" + std::to_string(n) + ".tmp").c_str(), 0644);
        for (const std::string& p : planted) mkfifo(p.c_str(), 0644);
    });
    EXPECT_FALSE(ended.hung);
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    EXPECT_EQ(readBytes(path("out/take.wav")).substr(0, 4), "RIFF");
    const std::string listing = listFolder(path("out"));
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 12) << listing;
}

// A run that reads the file it writes (--out beside its input): the input
// streams from the old file to the end, and the new one replaces it after.
TEST_F(PatchRun, AnOutputMayReplaceTheInputItReads) {
    std::vector<float> tone;
    for (int i = 0; i < 30000; ++i) tone.push_back(static_cast<float>(0.5 * std::sin(2.0 * kPi * 440.0 * i / 44100.0)));
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    writeWav(path("out/take.wav"), 44100, 1, tone);
    const Result r = patchrun(writePatch("inplace.json", R"({
      "samples": 30000, "block": 64,
      "modules": [{"name": "pass", "library": "Plim-wavemodifier", "values": {"hithresh": 1, "lothresh": -1, "hithresh2": 1, "lothresh2": -1, "level": 1}}],
      "inputs": [{"to": "pass.Input", "wav": "out/take.wav"}],
      "outputs": [{"from": "pass.Output", "wav": "take.wav"}]
    })"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Wav w = readWav(path("out/take.wav"));
    EXPECT_EQ(w.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_EQ(w.samples.size(), tone.size());
    for (size_t i = 0; i < tone.size(); ++i) ASSERT_NEAR(w.samples[i], tone[i], 2e-6f) << i;  // 24-bit input
}

TEST_F(PatchRun, BadOptionsAreErrorsToo) {
    const std::string patch = writePatch("chain.json", kChain);
    for (const char* extra : {"--block 0", "--block 9000", "--block x", "--duration -1", "--frobnicate"}) {
        const Result r = patchrun(patch, extra);
        EXPECT_EQ(r.exitCode, 1) << extra << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << extra << ": " << r.err;
    }
}

TEST_F(PatchRun, ListShowsSpectralModulesAndClassicIdentity) {
    Result r = run(std::string("list '") + standin::builtLibrary("QuorinSpectralModules") + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Audio2FFT\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("5 out blob \"Spectrum Out\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("FFT2Audio\n"), std::string::npos) << r.out;

    r = run(std::string("list '") + standin::builtLibrary("Plim-wavemodifier") + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Plim-wavemodifier (classic"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"hifold2\""), std::string::npos) << r.out;

    r = run("list '" + path("nothing.so") + "'");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("neither a spectral pack nor a classic library"), std::string::npos) << r.err;
}

// A signal at the first write of a view's PNG (save_faults'
// signal-last-write), once the view is drawn: encoding and writing the PNG
// is the run's own work, not a library's, so the signal ends the run at
// once. The run never writes nor syncs that file again (which the fault
// reports as exit 86), its new files (the WAV's too) are removed and the
// outputs there before are as they were. A small view reaches its file in
// one write as the file is finished; a large one (a PNG over the 64 KiB a
// file buffers) while cairo is still encoding it.
TEST_F(PatchRun, ASignalWhileAViewIsWrittenEndsTheRunAtOnce) {
    const struct {
        int width, height;
    } sizes[] = {{240, 160}, {4096, 4096}};
    constexpr int kWentOnWithTheFile = 86;  // signal-last-write's exit status
    const std::string fault = "signal-last-write:view.png:" + std::to_string(SIGTERM);
    for (const auto& size : sizes) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        const std::string out = path(name);
        ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
        std::ofstream(out + "/take.wav") << "the user's take";
        std::ofstream(out + "/view.png") << "the user's picture";
        const std::string view = R"({"gui": "SpAnalyzer", "width": )" + std::to_string(size.width) +
                                 R"(, "height": )" + std::to_string(size.height) + R"(, "png": "view.png"})";
        const std::string patch = writePatch("view.json", passPatch(wavOutput("take.wav"), view));
        const Ended ended = spawnPatchrun(patch, [&] { patchrun_child::injectFaults(fault); }, {}, out);
        EXPECT_FALSE(ended.hung);
        EXPECT_NE(ended.exitCode, kWentOnWithTheFile) << "the run wrote or synced the view's file after the signal";
        EXPECT_EQ(ended.signal, SIGTERM) << "exit code " << ended.exitCode << ": " << ended.err;
        EXPECT_EQ(listFolder(out), "take.wav\nview.png\n");
        EXPECT_EQ(readBytes(out + "/take.wav"), "the user's take");
        EXPECT_EQ(readBytes(out + "/view.png"), "the user's picture");
    }
}

}  // namespace

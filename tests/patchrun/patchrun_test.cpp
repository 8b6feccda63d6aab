// qsm-host run as a program: patches render to WAV files that libsndfile
// reads back, the block size does not change the result, WAV inputs of any
// rate and channel count are taken (and one file may feed several pins),
// blob inputs take a WAV file or a signal, bad patches get a one-line error
// and a non-zero exit, and an output replaces its target only once complete
// (a failed run leaves an existing file as it was).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/built_libraries.h"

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
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "patchrun_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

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

    std::string dir_;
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
                 "two outputs write \"a.wav\""},
        BadPatch{"NumberOverflow", R"({"sampleRate": 1e999, "modules": [{"module": "Audio2FFT"}]})",
                 "bad.json: bad JSON: number overflow"}),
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

std::string readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The files in a folder (names, one a line).
std::string listFolder(const std::string& dir) {
    std::string out;
    if (FILE* p = popen(("ls -A '" + dir + "'").c_str(), "r")) {
        char line[512];
        while (fgets(line, sizeof line, p)) out += line;
        pclose(p);
    }
    return out;
}

const char* kTake = R"({
  "sampleRate": 48000, "samples": 48000, "block": 256,
  "modules": [{"name": "pass", "library": "Plim-wavemodifier"}],
  "inputs": [{"to": "pass.Input", "signal": {"type": "noise"}}],
  "outputs": [{"from": "pass.Output", "wav": "take.wav"}]
})";

// The disk fills halfway through the run (a file-size limit on the child,
// whose writes past it then fail): the error names the file, the user's
// existing take.wav is there byte for byte, and nothing else is left.
TEST_F(PatchRun, AFailedWriteLeavesTheExistingFileAsItWas) {
    const std::string patch = writePatch("take.json", kTake);
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    const std::string precious = "RIFF and then some bytes the user recorded";
    std::ofstream(path("out/take.wav"), std::ios::binary) << precious;

    const char* const host = standin::builtLibrary("qsm-host");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{65536, 65536};  // the full output is 192 kB
        setrlimit(RLIMIT_FSIZE, &limit);
        const int err = open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        const std::string out = path("out");
        execl(host, "qsm-host", "patchrun", patch.c_str(), "--out", out.c_str(), "--quiet",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string err = readText(path("stderr"));
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(path("out/take.wav") + "\" failed"), std::string::npos) << err;
    EXPECT_EQ(readBytes(path("out/take.wav")), precious);
    EXPECT_EQ(listFolder(path("out")), "take.wav\n");

    // Without the limit the run replaces it with the whole take.
    const Result r = patchrun(patch);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readWav(path("out/take.wav")).samples.size(), 48000u);
    EXPECT_EQ(listFolder(path("out")), "take.wav\n");
}

// What is at an output's name and is no regular file (a folder, a FIFO, a
// symbolic link) is refused without blocking, and left as it was, as is the
// regular file another output of the run would have replaced.
TEST_F(PatchRun, AnOutputThatIsNoRegularFileIsLeftAlone) {
    const std::string patch = writePatch("two.json", R"({
      "sampleRate": 48000, "samples": 4800,
      "modules": [{"name": "pass", "library": "Plim-wavemodifier"}],
      "inputs": [{"to": "pass.Input", "signal": {"type": "noise"}}],
      "outputs": [{"from": "pass.Output", "wav": "kept.wav"}, {"from": "pass.Output", "wav": "odd.wav"}]
    })");
    ASSERT_EQ(mkdir(path("out").c_str(), 0777), 0);
    std::ofstream(path("out/kept.wav")) << "kept";
    std::ofstream(path("elsewhere.wav")) << "the link's target";
    using Make = std::function<bool(const std::string&)>;
    const std::vector<std::pair<const char*, Make>> odd = {
        {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0777) == 0; }},
        {"FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }},
        {"symbolic link", [&](const std::string& p) { return symlink(path("elsewhere.wav").c_str(), p.c_str()) == 0; }},
    };
    for (const auto& [kind, make] : odd) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(make(path("out/odd.wav")));
        struct stat before {};
        ASSERT_EQ(lstat(path("out/odd.wav").c_str(), &before), 0);
        const Result r = patchrun(patch);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("odd.wav\" exists and is not a regular file"), std::string::npos) << r.err;
        struct stat after {};
        ASSERT_EQ(lstat(path("out/odd.wav").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(readBytes(path("out/kept.wav")), "kept");
        EXPECT_EQ(readBytes(path("elsewhere.wav")), "the link's target");
        EXPECT_EQ(listFolder(path("out")), "kept.wav\nodd.wav\n");
        std::system(("rm -rf '" + path("out/odd.wav") + "'").c_str());
    }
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

}  // namespace

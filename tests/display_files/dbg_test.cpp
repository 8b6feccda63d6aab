// Dbg through the stand-in host: the blob count, the one-shot playback of
// each valid frame's inverse transform, and the armed dump's three files in
// the folder QSM_DUMP_DIR names (listing read line by line, WAV files read
// byte by byte), and dumps that fail or meet planted links, FIFOs, sockets
// and folders at their names.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "tests/common/audio_rig.h"
#include "tests/common/block_sizes.h"
#include "tests/common/frame_rig.h"
#include "tests/display_files/display_fixture.h"
#include "tests/display_files/file_faults.h"

namespace display_files {
namespace {

using frame_rig::Bins;
using standin::DspInstance;
using standin::HostRecord;

class DbgTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        setenv("QSM_DUMP_DIR", dir.string().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QSM_DUMP_DIR");
        TempFolderTest::TearDown();
    }
    // The listing's text without its line ends' '\r', after checking its two
    // header lines ("FFT SIZE = n" and an empty one): one line per bin.
    std::string listing(int fftSize) {
        std::string text;
        for (uint8_t c : read(file("Debug_SpectrumList.txt")))
            if (c != '\r') text.push_back(char(c));
        std::istringstream lines(text);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "FFT SIZE = " + std::to_string(fftSize));
        std::getline(lines, line);
        EXPECT_EQ(line, "");
        std::string rest;
        std::getline(lines, rest, '\0');
        return rest;
    }
    std::vector<float> play(DspInstance& dbg, int32_t n) {
        dbg.run(n);
        return std::vector<float>(dbg.audio("Audio Out"), dbg.audio("Audio Out") + n);
    }
    std::vector<int32_t> counts(DspInstance& dbg) {
        std::vector<int32_t> out;
        for (const auto& r : dbg.records(HostRecord::Output, "Frame Count")) {
            int32_t v = 0;
            std::memcpy(&v, r.bytes.data(), 4);
            out.push_back(v);
        }
        return out;
    }
    // The float samples of a 32-bit float mono WAV file, after checking its header.
    std::vector<float> wavFloats(const std::string& name, size_t frames) {
        const auto b = read(name);
        EXPECT_EQ(b.size(), 44 + 4 * frames);
        if (b.size() != 44 + 4 * frames) return {};
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        EXPECT_EQ(b[20], 3);       // IEEE float
        EXPECT_EQ(b[22], 1);       // one channel
        EXPECT_EQ(b[24] | (b[25] << 8), 44100);
        EXPECT_EQ(b[34], 32);
        std::vector<float> out(frames);
        std::memcpy(out.data(), b.data() + 44, 4 * frames);
        return out;
    }
    // A 256-point frame: bin 5 is a cosine of amplitude 0.5, bin 12 (-0.25, 0.25).
    static Bins testFrame() {
        Bins bins = frame_rig::zeroBins(256);
        bins[2 * 5] = 0.5f;
        bins[2 * 12] = -0.25f;
        bins[2 * 12 + 1] = 0.25f;
        return bins;
    }
    static double signalAt(int n) {
        const double w = 2.0 * M_PI / 256.0;
        return 0.5 * std::cos(w * 5 * n) + std::hypot(0.25, 0.25) * std::cos(w * 12 * n + 2.35619449);
    }
};

TEST_F(DbgTest, EachValidFramePlaysOnceAndEveryBlobCounts) {
    DspInstance dbg(frame_rig::pack(), "Dbg");
    dbg.run(16);
    EXPECT_EQ(play(dbg, 64), std::vector<float>(64, 0.0f));  // silence before any frame

    dbg.setValue("Spectrum In", frame_rig::frameBytes(testFrame(), 5));  // 5 trailing bytes are ignored
    std::vector<float> heard = play(dbg, 100);
    dbg.setValue("Spectrum In", frame_rig::randomBytes(1040, 1));  // N = 258: counted, not played
    for (const auto& more : {play(dbg, 100), play(dbg, 100)}) heard.insert(heard.end(), more.begin(), more.end());
    dbg.setValue("Spectrum In", {});
    const auto tail = play(dbg, 50);
    heard.insert(heard.end(), tail.begin(), tail.end());

    ASSERT_EQ(heard.size(), 350u);
    for (int i = 0; i < 256; ++i) ASSERT_NEAR(heard[size_t(i)], signalAt(i), 1e-5) << i;
    for (size_t i = 256; i < heard.size(); ++i) ASSERT_EQ(heard[i], 0.0f) << i;
    EXPECT_EQ(counts(dbg), (std::vector<int32_t>{1, 2, 3, 4}));  // the first block's empty default counts
    EXPECT_TRUE(fs::is_empty(dir));  // not armed: no files
    EXPECT_EQ(dbg.guardViolations(), 0);

    // A new valid frame restarts the playback at its first sample.
    dbg.setValue("Spectrum In", frame_rig::frameBytes(testFrame()), 10);
    const auto again = play(dbg, 20);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(again[size_t(i)], 0.0f);
    for (int i = 10; i < 20; ++i) EXPECT_NEAR(again[size_t(i)], signalAt(i - 10), 1e-5);
}

// The host's block sizes do not matter: frames at absolute times (of two
// sizes, some arriving while the last still plays, invalid and empty blobs
// among them) play the same samples, bit for bit, and count at the same
// samples in blocks of random sizes as in blocks of 64.
TEST_F(DbgTest, RandomBlockSizesGiveTheOutputOfFixedBlocks) {
    struct Sent {
        int64_t time;
        std::vector<uint8_t> bytes;
    };
    std::vector<Sent> sent;
    for (int64_t j = 0; j < 24; ++j) {
        const int64_t time = 50 + 311 * j + (j % 3) * 97;
        switch (j % 6) {
            case 2: sent.push_back({time, frame_rig::randomBytes(1040, uint32_t(j))}); break;  // N = 258
            case 4: sent.push_back({time, {}}); break;
            case 5: sent.push_back({time, frame_rig::frameBytes(frame_rig::randomBins(512, uint32_t(j)))}); break;
            default: sent.push_back({time, frame_rig::frameBytes(frame_rig::randomBins(256, uint32_t(j)), 3)});
        }
    }
    const auto run = [&](frame_rig::BlockSizes sizes, std::vector<std::pair<int64_t, int32_t>>* counted) {
        frame_rig::AudioRig rig("Dbg");
        for (const Sent& f : sent) rig.valueAt(f.time, "Spectrum In", f.bytes);
        rig.runTo(8500, sizes);
        for (const auto& r : rig.records(HostRecord::Output, "Frame Count")) {
            int32_t v = 0;
            std::memcpy(&v, r.record.bytes.data(), 4);
            counted->emplace_back(r.time, v);
        }
        EXPECT_EQ(rig.dsp().guardViolations(), 0);
        return rig.output("Audio Out");
    };
    std::vector<std::pair<int64_t, int32_t>> fixedCounts;
    const std::vector<float> fixed = run(frame_rig::BlockSizes::fixed(64), &fixedCounts);
    ASSERT_EQ(fixedCounts.size(), sent.size() + 1);  // and the first block's empty default
    for (uint32_t seed : {61u, 62u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<std::pair<int64_t, int32_t>> counts;
        const std::vector<float> random = run(frame_rig::BlockSizes::random(seed, 700), &counts);
        ASSERT_EQ(random.size(), fixed.size());
        for (size_t t = 0; t < fixed.size(); ++t) ASSERT_EQ(random[t], fixed[t]) << "sample " << t;
        EXPECT_EQ(counts, fixedCounts);
    }
    EXPECT_TRUE(fs::is_empty(dir));  // not armed: no files
}

TEST_F(DbgTest, ArmedFrameIsDumpedToThreeFiles) {
    DspInstance dbg(frame_rig::pack(), "Dbg");
    dbg.run(16);
    dbg.setBool("Dump", true);
    dbg.setValue("Spectrum In", frame_rig::frameBytes(testFrame()));
    dbg.run(16);

    std::istringstream lines(listing(256));
    std::string line;
    // R and P in single precision: hypotf(0.25, 0.25) = 0.353553384..., atan2f = 2.356194496...
    int count = 0;
    while (std::getline(lines, line)) {
        if (count == 0) { EXPECT_EQ(line, "   0 X=+0.00000000 Y=+0.00000000 R=+0.00000000 P=+0.00000000"); }
        if (count == 5) { EXPECT_EQ(line, "   5 X=+0.50000000 Y=+0.00000000 R=+0.50000000 P=+0.00000000"); }
        if (count == 12) { EXPECT_EQ(line, "  12 X=-0.25000000 Y=+0.25000000 R=+0.35355338 P=+2.35619450"); }
        ++count;
    }
    EXPECT_EQ(count, 129);

    const auto magnitudes = wavFloats(file("Debug_SpectrumPlot.wav"), 129);
    ASSERT_EQ(magnitudes.size(), 129u);
    EXPECT_EQ(magnitudes[5], 0.5f);
    EXPECT_NEAR(magnitudes[12], 0.35355339f, 1e-7);
    EXPECT_EQ(magnitudes[0], 0.0f);

    const auto signal = wavFloats(file("Debug_IFFT.wav"), 256);
    ASSERT_EQ(signal.size(), 256u);
    for (int i = 0; i < 256; ++i) ASSERT_NEAR(signal[size_t(i)], signalAt(i), 1e-5) << i;
}

TEST_F(DbgTest, DumpIsOneShotAndCanBeCancelled) {
    DspInstance dbg(frame_rig::pack(), "Dbg");
    dbg.run(16);
    const auto frame = frame_rig::frameBytes(testFrame());

    dbg.setBool("Dump", true);
    dbg.run(16);
    dbg.setValue("Spectrum In", frame_rig::randomBytes(1033 - 8, 2));  // invalid: stays armed
    dbg.run(16);
    EXPECT_TRUE(fs::is_empty(dir));
    dbg.setValue("Spectrum In", frame);
    dbg.run(16);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
    fs::remove_all(dir);
    fs::create_directories(dir);
    dbg.setValue("Spectrum In", frame);  // the second frame: no longer armed
    dbg.run(16);
    EXPECT_TRUE(fs::is_empty(dir));

    dbg.setBool("Dump", true);
    dbg.run(16);
    dbg.setBool("Dump", false);
    dbg.run(16);
    dbg.setValue("Spectrum In", frame);
    dbg.run(16);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(DbgTest, UnwritableDumpFolderIsSkipped) {
    setenv("QSM_DUMP_DIR", (dir / "missing").string().c_str(), 1);
    DspInstance dbg(frame_rig::pack(), "Dbg");
    dbg.run(16);
    dbg.setBool("Dump", true);
    dbg.setValue("Spectrum In", frame_rig::frameBytes(frame_rig::randomBins(16384, 4)));
    dbg.run(16);  // no files, no crash; the frame still plays
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(counts(dbg), (std::vector<int32_t>{1, 2}));
}

// Bins near the largest float: every bin still has one whole line (index,
// X, Y, R, P), and the numbers read back are the bins'.
TEST_F(DbgTest, ListingOfHugeBinsHasOneLinePerBin) {
    Bins bins = frame_rig::zeroBins(256);
    const float huge[] = {3e38f, -3e38f, 3.4028235e38f, -3.4028235e38f, 1e38f, -1.5f};
    for (size_t i = 0; i < bins.size(); ++i) bins[i] = huge[(i * 7 + i / 3) % 6];
    DspInstance dbg(frame_rig::pack(), "Dbg");
    dbg.run(16);
    dbg.setBool("Dump", true);
    dbg.setValue("Spectrum In", frame_rig::frameBytes(bins));
    dbg.run(16);

    std::istringstream lines(listing(256));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        int index = -1, used = 0;
        double x = 0, y = 0, r = 0, p = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d X=%lf Y=%lf R=%lf P=%lf%n", &index, &x, &y, &r, &p, &used), 5) << line;
        EXPECT_EQ(size_t(used), line.size()) << line;
        ASSERT_EQ(index, count);
        EXPECT_EQ(x, double(bins[size_t(2 * count)])) << line;
        EXPECT_EQ(y, double(bins[size_t(2 * count + 1)])) << line;
        ++count;
    }
    EXPECT_EQ(count, 129);
}

// A dump that fails part way (a file-size limit on a child process stands
// for a full disk) leaves each earlier file that it could not replace byte
// for byte, and no temporary file; the files that fit are the new frame's.
TEST_F(DbgTest, FailedDumpLeavesEarlierFilesAsTheyWere) {
    const std::set<std::string> names = {"Debug_SpectrumList.txt", "Debug_SpectrumPlot.wav", "Debug_IFFT.wav"};
    Bins second = testFrame();
    second[2 * 5] = 0.125f;
    for (long limit : {0L, 2048L}) {  // 2048: both WAV files fit (560 and 1068 bytes), the listing does not
        SCOPED_TRACE(limit);
        DspInstance dbg(frame_rig::pack(), "Dbg");
        dbg.run(16);
        dbg.setBool("Dump", true);
        dbg.setValue("Spectrum In", frame_rig::frameBytes(testFrame()));
        dbg.run(16);
        std::map<std::string, std::vector<uint8_t>> earlier;
        for (const auto& name : names) earlier[name] = read(file(name));
        ASSERT_EQ(earlier["Debug_SpectrumPlot.wav"].size(), 44u + 4 * 129);

        dbg.setBool("Dump", true);
        dbg.setValue("Spectrum In", frame_rig::frameBytes(second));
        EXPECT_EQ(file_faults::inChild([&] { dbg.run(16); return 0; }, limit), 0);
        EXPECT_EQ(read(file("Debug_SpectrumList.txt")), earlier["Debug_SpectrumList.txt"]);
        if (limit == 0) {
            EXPECT_EQ(read(file("Debug_SpectrumPlot.wav")), earlier["Debug_SpectrumPlot.wav"]);
            EXPECT_EQ(read(file("Debug_IFFT.wav")), earlier["Debug_IFFT.wav"]);
        } else {
            EXPECT_EQ(wavFloats(file("Debug_SpectrumPlot.wav"), 129).at(5), 0.125f);
            EXPECT_EQ(wavFloats(file("Debug_IFFT.wav"), 256).size(), 256u);
        }
        EXPECT_EQ(file_faults::namesIn(dir), names);
    }
}

// The dump folder is shared (the temporary folder by default): links planted
// at the fixed names are refused, the links and what they point at stay; a
// FIFO, a socket or a folder at a name is skipped without waiting, and the
// other files are written.
TEST_F(DbgTest, DumpFollowsNoLinkAndSkipsWhatIsNotARegularFile) {
    const std::vector<uint8_t> victim = {'k', 'e', 'p', 't'};
    fs::create_directories(dir / "elsewhere");
    for (const char* name : {"Debug_SpectrumList.txt", "Debug_SpectrumPlot.wav", "Debug_IFFT.wav"}) {
        write(file(std::string("elsewhere/") + name), victim);
        fs::create_symlink(dir / "elsewhere" / name, dir / name);
    }
    DspInstance dbg(frame_rig::pack(), "Dbg");
    dbg.run(16);
    dbg.setBool("Dump", true);
    dbg.setValue("Spectrum In", frame_rig::frameBytes(testFrame()));
    dbg.run(16);
    for (const char* name : {"Debug_SpectrumList.txt", "Debug_SpectrumPlot.wav", "Debug_IFFT.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read(file(std::string("elsewhere/") + name)), victim);
        EXPECT_TRUE(fs::is_symlink(dir / name));
        EXPECT_EQ(fs::read_symlink(dir / name), dir / "elsewhere" / name);
    }
    EXPECT_EQ(file_faults::namesIn(dir), (std::set<std::string>{"elsewhere", "Debug_SpectrumList.txt",
                                                               "Debug_SpectrumPlot.wav", "Debug_IFFT.wav"}));

    for (const std::string kind : {"fifo", "socket", "folder"}) {
        SCOPED_TRACE(kind);
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path list = dir / "Debug_SpectrumList.txt";
        std::unique_ptr<file_faults::HeldFifo> fifo;
        std::unique_ptr<file_faults::BoundSocket> socket;
        if (kind == "fifo") fifo = std::make_unique<file_faults::HeldFifo>(list);
        if (kind == "socket") socket = std::make_unique<file_faults::BoundSocket>(list);
        if (kind == "folder") fs::create_directories(list);
        ASSERT_TRUE(fs::exists(fs::symlink_status(list)));
        dbg.setBool("Dump", true);
        dbg.setValue("Spectrum In", frame_rig::frameBytes(testFrame()));
        EXPECT_EQ(file_faults::inChild([&] { dbg.run(16); return 0; }), 0);
        if (fifo) { EXPECT_TRUE(fifo->take().empty()); }
        EXPECT_FALSE(fs::is_regular_file(list));
        EXPECT_EQ(wavFloats(file("Debug_IFFT.wav"), 256).size(), 256u);
        EXPECT_EQ(file_faults::namesIn(dir),
                  (std::set<std::string>{"Debug_SpectrumList.txt", "Debug_SpectrumPlot.wav", "Debug_IFFT.wav"}));
    }
}

}  // namespace
}  // namespace display_files

// WavAiffWriter: exact header bytes and sample conversions, and every width
// read back by independent readers (libsndfile, soxi), the AIFF rate field,
// and the failures: unknown rate, bad format or width, unwritable paths, a
// disk that fills up (a file-size limit) and names that are not a regular
// file's.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "displays/files/aiff_rate_table.h"
#include "displays/files/wav_aiff_writer.h"
#include "tests/display_files/file_faults.h"

namespace {

namespace fs = std::filesystem;

// SetUp builds the AIFF rate table before each test, then gives the test a fresh folder named
// after the test and pid, which is removed again in TearDown.
class WavWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        buildAiffRateTable();
        dir = fs::temp_directory_path() /
              ("qsm_wav_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Builds the writer's FilePath from the native narrow string. file() gives the same location
    // as a plain string for the readers.
    FilePath path(const std::string& name) const { return FilePath::fromNative((dir / name).string()); }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    static std::vector<uint8_t> read(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // The top byte is widened to uint32_t before the shift by 24; shifting a promoted int holding
    // a byte of 0x80 or above into bit 31 would overflow a signed int.
    static uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
        return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
    }
    static uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
    static std::string fourcc(const std::vector<uint8_t>& b, size_t at) {
        return std::string(reinterpret_cast<const char*>(&b[at]), 4);
    }
    // Runs soxi through the shell with the name in single quotes, so names must not contain a
    // quote. Errors are discarded. Only the first output line is returned, without its line end,
    // and an empty string if the pipe cannot open, so a missing tool shows up as failed
    // expectations.
    static std::string soxi(const std::string& option, const std::string& name) {
        const std::string command = "soxi " + option + " '" + name + "' 2>/dev/null";
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return "";
        char line[256] = {};
        std::string out = std::fgets(line, sizeof line, pipe) ? line : "";
        pclose(pipe);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }

    fs::path dir;
};

// Worked numbers: mono 16-bit gives block align 2 and byte rate 44100 * 2 = 88200. Stereo float
// has tag 3, block align 8 and 3 frames = 24 data bytes, so 44 + 24 = 68. The RIFF size is always
// the file length minus 8. The loop case adds a 68-byte smpl chunk (8 + 60), giving 44 + 68 + 8 =
// 120. A start with end -1 writes no smpl chunk, giving 44 + 8 = 52.
TEST_F(WavWriterTest, HeaderFieldsOfTheWavImage) {
    struct Case {
        const char* label;
        int channels, frames, bits, loopStart, loopEnd;
        uint32_t fileLength, riffSize, formatTag, byteRate, blockAlign, dataSize;
        bool smpl;
    };
    const Case cases[] = {
        {"new writer", 1, 0, 16, -1, -1, 44, 36, 1, 88200, 2, 0, false},
        {"two channels float", 2, 3, 32, -1, -1, 68, 60, 3, 352800, 8, 24, false},
        {"loop chunk", 1, 4, 16, 0, 100, 44 + 68 + 8, 104 + 8, 1, 88200, 2, 8, true},
        {"only a loop start", 1, 4, 16, 0, -1, 52, 44, 1, 88200, 2, 8, false},
        {"24 bit stereo", 2, 2, 24, -1, -1, 56, 48, 1, 264600, 6, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WavAiffWriter w;
        w.setSampleWidth(c.bits);
        // With zero frames the buffer is left as constructed, so the first case checks a writer
        // with no samples.
        if (c.frames > 0) w.resizeBuffer(c.channels, c.frames);
        w.loopStart = c.loopStart;
        w.loopEnd = c.loopEnd;
        ASSERT_TRUE(w.writeFile(path("h.wav"), WavAiffWriter::WAV_FILE));
        const auto b = read(file("h.wav"));
        ASSERT_EQ(b.size(), c.fileLength);
        EXPECT_EQ(fourcc(b, 0), "RIFF");
        EXPECT_EQ(le32(b, 4), c.riffSize);
        EXPECT_EQ(fourcc(b, 8), "WAVE");
        EXPECT_EQ(fourcc(b, 12), "fmt ");
        EXPECT_EQ(le32(b, 16), 16u);
        EXPECT_EQ(le16(b, 20), c.formatTag);
        EXPECT_EQ(le16(b, 22), c.channels);
        EXPECT_EQ(le32(b, 24), 44100u);
        EXPECT_EQ(le32(b, 28), c.byteRate);
        EXPECT_EQ(le16(b, 32), c.blockAlign);
        EXPECT_EQ(le16(b, 34), c.bits);
        // The data chunk follows fmt at offset 36, or at 36 + 8 + 60 = 104 when the smpl chunk
        // comes before it.
        const size_t data = c.smpl ? 104 : 36;
        if (c.smpl) {
            EXPECT_EQ(fourcc(b, 36), "smpl");
            EXPECT_EQ(le32(b, 40), 60u);
            // Offsets are counted from the smpl chunk start: +36 is the loop count (payload offset
            // 28), +52 is the first loop's start (payload offset 44) and +56 is its end (payload
            // offset 48).
            EXPECT_EQ(le32(b, 36 + 36), 1u);
            EXPECT_EQ(le32(b, 36 + 52), 0u);
            EXPECT_EQ(le32(b, 36 + 56), 100u);
        }
        EXPECT_EQ(fourcc(b, data), "data");
        EXPECT_EQ(le32(b, data + 4), c.dataSize);
    }
}

// Expected bytes: 8-bit WAV is unsigned, so -1 gives 0, 0 gives 127 and 1 gives 255, and values
// outside the range clamp. 8-bit AIFF is signed. 16-bit scales by 32767, so -1 gives 0x8001 and
// 0.5 gives 16383 (0x3FFF). 24-bit 0.5 gives 0x400000. AIFF stores the same values big-endian.
// 32-bit writes the float's own bits.
TEST_F(WavWriterTest, SampleBytesOfEachWidth) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int bits;
        bool aiff;
        float x;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {8, false, -1.0f, {0}},          {8, false, -3.0f, {0}},     {8, false, 0.0f, {127}},
        {8, false, 1.0f, {255}},         {8, false, 2.0f, {255}},    {8, true, -1.0f, {0x80}},
        {8, true, 1.0f, {0x7F}},         {16, false, 1.0f, {0xFF, 0x7F}},
        {16, false, -1.0f, {0x01, 0x80}}, {16, false, 0.5f, {0xFF, 0x3F}},
        {16, false, nan, {0xFF, 0x7F}},  {16, true, 0.5f, {0x3F, 0xFF}},
        {24, false, 0.5f, {0, 0, 0x40}}, {24, true, 0.5f, {0x40, 0, 0}},
        // +1.0 and beyond stay at the top instead of wrapping to -1; NaN is 0.
        {24, false, 1.0f, {0xFF, 0xFF, 0x7F}}, {24, false, 1e12f, {0xFF, 0xFF, 0x7F}},
        {24, false, -1e12f, {0, 0, 0x80}}, {24, false, nan, {0, 0, 0}},
        {32, false, 0.25f, {0, 0, 0x80, 0x3E}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << (c.aiff ? " AIFF " : " WAV ") << c.x);
        WavAiffWriter w;
        w.setSampleWidth(c.bits);
        w.resizeBuffer(1, 2);  // even byte count for every width but 8 and 24 -> padded
        w.channels[0][0] = c.x;
        ASSERT_TRUE(w.writeFile(path("s"), c.aiff ? WavAiffWriter::AIFF_FILE : WavAiffWriter::WAV_FILE));
        const auto b = read(file("s"));
        // AIFF samples start at 54 = 12 (FORM header) + 26 (COMM chunk) + 16 (SSND header with its
        // offset and block-size fields). WAV samples start at 44.
        const size_t start = c.aiff ? 54 : 44;
        ASSERT_GE(b.size(), start + c.bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(start), b.begin() + long(start + c.bytes.size())), c.bytes);
    }
}

// Every width each format offers, read back by libsndfile and soxi.
TEST_F(WavWriterTest, IndependentReadersSeeWhatWasWritten) {
    struct Case {
        int format, bits, rate, sfSubtype;
        const char* soxEncoding;
    };
    const Case cases[] = {
        {WavAiffWriter::WAV_FILE, 8, 44100, SF_FORMAT_PCM_U8, "Unsigned Integer PCM"},
        {WavAiffWriter::WAV_FILE, 16, 48000, SF_FORMAT_PCM_16, "Signed Integer PCM"},
        {WavAiffWriter::WAV_FILE, 24, 96000, SF_FORMAT_PCM_24, "Signed Integer PCM"},
        {WavAiffWriter::WAV_FILE, 32, 22050, SF_FORMAT_FLOAT, "Floating Point PCM"},
        {WavAiffWriter::AIFF_FILE, 8, 8000, SF_FORMAT_PCM_S8, "Signed Integer PCM"},
        {WavAiffWriter::AIFF_FILE, 16, 44100, SF_FORMAT_PCM_16, "Signed Integer PCM"},
        {WavAiffWriter::AIFF_FILE, 24, 192000, SF_FORMAT_PCM_24, "Signed Integer PCM"},
    };
    constexpr int kFrames = 101;  // odd: the 8- and 24-bit mono data chunks need a pad byte
    for (const Case& c : cases) {
        for (int channels : {1, 2}) {
            SCOPED_TRACE(testing::Message() << c.format << " " << c.bits << " bits, " << channels << " ch");
            WavAiffWriter w;
            w.setSampleWidth(c.bits);
            w.sampleRate = c.rate;
            w.resizeBuffer(channels, kFrames);
            // Each channel's sine is shifted by its channel index in radians, so swapped or
            // duplicated channels would fail the comparison.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < kFrames; ++i)
                    w.channels[size_t(ch)][size_t(i)] = 0.9f * std::sin(0.05f * float(i) + float(ch));
            const std::string name = file(c.format == WavAiffWriter::WAV_FILE ? "r.wav" : "r.aiff");
            ASSERT_TRUE(w.writeFile(FilePath::fromNative(name), c.format));

            SF_INFO info{};
            SNDFILE* sf = sf_open(name.c_str(), SFM_READ, &info);
            ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
            EXPECT_EQ(info.samplerate, c.rate);
            EXPECT_EQ(info.channels, channels);
            EXPECT_EQ(info.frames, kFrames);
            EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK,
                      c.format == WavAiffWriter::WAV_FILE ? SF_FORMAT_WAV : SF_FORMAT_AIFF);
            EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.sfSubtype);
            std::vector<float> got(size_t(kFrames * channels));
            EXPECT_EQ(sf_readf_float(sf, got.data(), kFrames), kFrames);
            sf_close(sf);
            // The tolerance is 2.5 quantisation steps of full scale 1, for example 2.5 / 32768
            // (about 7.6e-5) at 16 bits and 2.5 / 128 at 8 bits. Float samples must match exactly.
            const float step = c.bits == 32 ? 0.0f : 2.5f / float(1 << (c.bits - 1));
            for (int i = 0; i < kFrames; ++i)
                for (int ch = 0; ch < channels; ++ch)
                    ASSERT_NEAR(got[size_t(i * channels + ch)], w.channels[size_t(ch)][size_t(i)], step) << i;

            EXPECT_EQ(soxi("-r", name), std::to_string(c.rate));
            EXPECT_EQ(soxi("-c", name), std::to_string(channels));
            EXPECT_EQ(soxi("-s", name), std::to_string(kFrames));
            EXPECT_EQ(soxi("-b", name), std::to_string(c.bits));
            EXPECT_EQ(soxi("-e", name), c.soxEncoding);
            // The container counts the pad byte of an odd data chunk.
            const auto bytes = read(name);
            // With 101 mono frames, 8-bit data is 101 bytes and 24-bit data is 303 bytes, so only
            // the pad byte makes the file length even.
            EXPECT_EQ(bytes.size() % 2, 0u);
        }
    }
}

// sf_readf_int returns 24-bit samples shifted into the top of 32 bits: 0x7FFFFF reads as
// 0x7FFFFF00 and 0x800000 reads as 0x80000000. So +1.0 and 3.0 both read as the top value, and NaN
// reads as 0.
TEST_F(WavWriterTest, TwentyFourBitsClampInsteadOfWrapping) {
    WavAiffWriter w;
    w.setSampleWidth(24);
    w.resizeBuffer(1, 4);
    w.channels[0] = {1.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 3.0f};
    ASSERT_TRUE(w.writeFile(path("c.wav"), WavAiffWriter::WAV_FILE));
    SF_INFO info{};
    SNDFILE* sf = sf_open(file("c.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    int32_t got[4] = {};
    ASSERT_EQ(sf_readf_int(sf, got, 4), 4);
    sf_close(sf);
    EXPECT_EQ(got[0], 0x7FFFFF00);
    EXPECT_EQ(got[1], int32_t(0x80000000u));
    EXPECT_EQ(got[2], 0);
    EXPECT_EQ(got[3], 0x7FFFFF00);
}

// aiffRateField returns a pointer to the ten-byte rate field for a rate in the table and nullptr
// for any other rate. The loop writes an empty AIFF at each listed rate and checks that libsndfile
// reads the same rate back.
TEST_F(WavWriterTest, AiffRateFields) {
    const std::vector<uint8_t> f44100 = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> f48000 = {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> f8000 = {0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(aiffRateField(44100), aiffRateField(44100) + 10), f44100);
    EXPECT_EQ(std::vector<uint8_t>(aiffRateField(48000), aiffRateField(48000) + 10), f48000);
    EXPECT_EQ(std::vector<uint8_t>(aiffRateField(8000), aiffRateField(8000) + 10), f8000);
    EXPECT_EQ(aiffRateField(12345), nullptr);
    // Every rate of the table decodes to itself in libsndfile.
    for (int32_t rate : {8000, 11025, 16000, 22050, 32000, 37800, 44056, 44100, 47250, 48000, 50000, 50400, 88200,
                         96000, 176400, 192000, 352800, 2822400, 5644800}) {
        WavAiffWriter w;
        w.sampleRate = rate;
        ASSERT_TRUE(w.writeFile(path("rate.aiff"), WavAiffWriter::AIFF_FILE)) << rate;
        SF_INFO info{};
        SNDFILE* sf = sf_open(file("rate.aiff").c_str(), SFM_READ, &info);
        ASSERT_NE(sf, nullptr) << rate;
        EXPECT_EQ(info.samplerate, rate);
        sf_close(sf);
    }
}

// An unknown AIFF rate prints one error line naming the path. A refused format, a 12-bit width and
// 32-bit AIFF print nothing. No refused write leaves a file behind.
TEST_F(WavWriterTest, FailuresCreateNoFileAndReportFalse) {
    WavAiffWriter w;
    w.resizeBuffer(1, 3);

    testing::internal::CaptureStdout();
    w.sampleRate = 12345;
    EXPECT_FALSE(w.writeFile(path("bad.aiff"), WavAiffWriter::AIFF_FILE));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: couldn't save file to " + file("bad.aiff") + "\n");
    EXPECT_FALSE(fs::exists(file("bad.aiff")));
    w.sampleRate = 44100;

    testing::internal::CaptureStdout();
    EXPECT_FALSE(w.writeFile(path("fmt1.wav"), 1));
    // The writer still holds three frames here; the refused width is accepted only by a writer
    // with no samples, as below.
    w.setSampleWidth(12);
    EXPECT_FALSE(w.writeFile(path("w12.wav"), WavAiffWriter::WAV_FILE));
    w.setSampleWidth(32);
    EXPECT_FALSE(w.writeFile(path("f32.aiff"), WavAiffWriter::AIFF_FILE));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fs::is_empty(dir));
    // No sample: any width is written.
    WavAiffWriter empty;
    empty.setSampleWidth(12);
    EXPECT_TRUE(empty.writeFile(path("w12.wav"), WavAiffWriter::WAV_FILE));

    // Unwritable: a missing folder, an empty name, a name past 255 bytes.
    EXPECT_FALSE(w.writeFile(path("missing/x.wav"), WavAiffWriter::WAV_FILE));
    // 252 x's plus ".wav" is 256 bytes.
    EXPECT_FALSE(w.writeFile(path(std::string(252, 'x') + ".wav"), WavAiffWriter::WAV_FILE));
    EXPECT_FALSE(w.writeFile(FilePath(), WavAiffWriter::WAV_FILE));
    // The only file left is the one written by the empty writer.
    EXPECT_EQ(file_faults::namesIn(dir), std::set<std::string>{"w12.wav"});
}

// A save that fails part way (the disk full: here a file-size limit on a
// child process) leaves the file it was to replace byte for byte, and no
// temporary file; one that fits replaces it.
TEST_F(WavWriterTest, FailedSaveLeavesTheExistingFileAsItWas) {
    // Each case starts from a 3000-byte file of 0xA5 bytes. The full image is 44 (or 54) + 2
    // channels * 12000 frames * 2 bytes, so 4096 and 40000 bytes fall short and 1 MB fits. Only
    // channel 0 is set; channel 1 stays zero.
    const std::vector<uint8_t> before(3000, 0xA5);
    struct Case {
        int format;
        const char* name;
        long limit;
        bool saved;
    };
    const Case cases[] = {
        {WavAiffWriter::WAV_FILE, "a.wav", 4096, false},      {WavAiffWriter::AIFF_FILE, "a.aiff", 4096, false},
        {WavAiffWriter::WAV_FILE, "a.wav", 40000, false},     // past the first 32 KB
        {WavAiffWriter::WAV_FILE, "a.wav", 1 << 20, true},    {WavAiffWriter::AIFF_FILE, "a.aiff", 1 << 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " limit " << c.limit);
        // The folder is rebuilt for every case so a file left by one case cannot satisfy the next
        // case's name check.
        fs::remove_all(dir);
        fs::create_directories(dir);
        {
            std::ofstream out(file(c.name), std::ios::binary);
            out.write(reinterpret_cast<const char*>(before.data()), std::streamsize(before.size()));
        }
        WavAiffWriter w;
        w.resizeBuffer(2, 12000);  // 48 KB of samples
        for (int i = 0; i < 12000; ++i) w.channels[0][size_t(i)] = 0.5f;
        const FilePath target = path(c.name);
        // The save runs in a child process under the given file-size limit, and the lambda's 1 or
        // 0 comes back as the result.
        const int result = file_faults::inChild([&] { return w.writeFile(target, c.format) ? 1 : 0; }, c.limit);
        EXPECT_EQ(result, c.saved ? 1 : 0);
        const auto after = read(file(c.name));
        if (c.saved) {
            EXPECT_EQ(after.size(), (c.format == WavAiffWriter::WAV_FILE ? 44u : 54u) + 48000u);
        } else {
            EXPECT_EQ(after, before);
        }
        // Only the target name remains, so no temporary file outlived the save, whether it
        // succeeded or failed.
        EXPECT_EQ(file_faults::namesIn(dir), std::set<std::string>{c.name});
    }
}

// Both formats keep the permissions of the file they replace, and as root
// its owner and group.
TEST_F(WavWriterTest, SavesKeepTheModeOwnerAndGroupOfWhatTheyReplace) {
    WavAiffWriter w;
    w.resizeBuffer(1, 100);
    for (int format : {WavAiffWriter::WAV_FILE, WavAiffWriter::AIFF_FILE}) {
        SCOPED_TRACE(format);
        const std::string name = file("private");
        std::ofstream(name) << "earlier";
        ASSERT_EQ(chmod(name.c_str(), 0600), 0);
        // chown to other ids needs root. Without it the owner and group are the test user's, and
        // the equality checks hold only if the save keeps them too.
        if (geteuid() == 0) {
            ASSERT_EQ(chown(name.c_str(), 12345, 23456), 0);
        }
        struct stat before {};
        ASSERT_EQ(stat(name.c_str(), &before), 0);
        ASSERT_TRUE(w.writeFile(path("private"), format));
        struct stat after {};
        ASSERT_EQ(stat(name.c_str(), &after), 0);
        // One hundred 16-bit frames are 200 data bytes, so anything above 200 shows the 7-byte
        // earlier content was replaced.
        EXPECT_GT(after.st_size, 200);
        EXPECT_EQ(after.st_mode & 07777, 0600u);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(file_faults::namesIn(dir), std::set<std::string>{"private"});
    }
}

// Names that are not a regular file's are refused without being opened or
// replaced, and without waiting; a symbolic link at the name too: the link
// and what it points at stay.
TEST_F(WavWriterTest, TargetsThatAreNotRegularFiles) {
    WavAiffWriter w;
    w.resizeBuffer(1, 100);

    // The write runs in a child process. take() must then return no bytes, showing nothing was
    // written through the FIFO, and the FIFO itself must still be there.
    const file_faults::HeldFifo fifo(dir / "fifo.wav");
    ASSERT_TRUE(fifo.ok());
    EXPECT_EQ(file_faults::inChild([&] { return w.writeFile(path("fifo.wav"), WavAiffWriter::WAV_FILE) ? 1 : 0; }), 0);
    EXPECT_TRUE(fifo.take().empty());
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.wav"));

    const file_faults::BoundSocket socket(dir / "socket.wav");
    ASSERT_TRUE(socket.ok());
    EXPECT_FALSE(w.writeFile(path("socket.wav"), WavAiffWriter::WAV_FILE));
    EXPECT_TRUE(fs::is_socket(dir / "socket.wav"));

    // A folder at the target name must be refused with its contents untouched.
    fs::create_directories(dir / "folder.wav");
    std::ofstream(dir / "folder.wav" / "inside") << "kept";
    EXPECT_FALSE(w.writeFile(path("folder.wav"), WavAiffWriter::WAV_FILE));
    EXPECT_EQ(read(file("folder.wav/inside")), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));

    fs::create_directories(dir / "elsewhere");
    std::ofstream(dir / "elsewhere" / "victim") << "kept";
    // The link points outside the folder; the save must fail without writing through it or
    // replacing it.
    fs::create_symlink(dir / "elsewhere" / "victim", dir / "link.wav");
    EXPECT_FALSE(w.writeFile(path("link.wav"), WavAiffWriter::WAV_FILE));
    EXPECT_EQ(read(file("elsewhere/victim")), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    EXPECT_EQ(fs::read_symlink(dir / "link.wav"), dir / "elsewhere" / "victim");
    EXPECT_EQ(file_faults::namesIn(dir / "elsewhere"), std::set<std::string>{"victim"});

    EXPECT_EQ(file_faults::namesIn(dir),
              (std::set<std::string>{"fifo.wav", "socket.wav", "folder.wav", "elsewhere", "link.wav"}));
}

TEST_F(WavWriterTest, NamesFromTextPinsKeepTheirCharacters) {
    // "Klänge/音" as UTF-16: a name narrowed unit by unit would lose both.
    const WString16 name = u"Kl\u00e4nge_\u97f3.wav";
    // Widens each byte of the folder path, which holds only for an ASCII path; the name itself is
    // real UTF-16.
    WString16 full;
    for (char c : dir.string() + "/") full.push_back(static_cast<unsigned char>(c));
    full += name;
    WavAiffWriter w;
    ASSERT_TRUE(w.writeFile(FilePath::fromUtf16(full), WavAiffWriter::WAV_FILE));
    // On disk the name must appear as UTF-8: a-umlaut as two bytes and the CJK character as three.
    EXPECT_TRUE(fs::exists(dir / fs::u8path("Kl\xC3\xA4nge_\xE9\x9F\xB3.wav")));
}

// A new writer has one empty channel. Resizing keeps existing samples and zero-fills new ones, and
// negative sizes leave zero frames.
TEST_F(WavWriterTest, ResizeKeepsSamplesAndShortChannelsReadAsZero) {
    WavAiffWriter w;
    EXPECT_EQ(w.channels.size(), 1u);
    EXPECT_EQ(w.frameCount(), 0);
    w.resizeBuffer(1, 3);
    w.channels[0] = {0.1f, 0.2f, 0.3f};
    w.resizeBuffer(2, 5);
    EXPECT_EQ(w.channels[0], (std::vector<float>{0.1f, 0.2f, 0.3f, 0.0f, 0.0f}));
    EXPECT_EQ(w.channels[1], std::vector<float>(5, 0.0f));
    w.resizeBuffer(-1, -1);
    EXPECT_EQ(w.frameCount(), 0);

    // A caller that shortens one channel directly: its missing samples are 0.
    w.setSampleWidth(32);
    w.resizeBuffer(2, 4);
    w.channels[0] = {0.5f, 0.5f, 0.5f, 0.5f};
    w.channels[1] = {0.25f};
    ASSERT_TRUE(w.writeFile(path("short.wav"), WavAiffWriter::WAV_FILE));
    SF_INFO info{};
    SNDFILE* sf = sf_open(file("short.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(sf, nullptr);
    float got[8] = {};
    ASSERT_EQ(sf_readf_float(sf, got, 4), 4);
    sf_close(sf);
    // libsndfile returns frames interleaved, channel 0 then channel 1, so the pattern alternates
    // 0.5 with channel 1's values.
    EXPECT_EQ(std::vector<float>(got, got + 8),
              (std::vector<float>{0.5f, 0.25f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f}));
}

}  // namespace

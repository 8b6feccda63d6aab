// The spectrum display's dump files for a known frame: the two WAV files
// read back with libsndfile, the listing line by line (line ends
// normalised), and the frames it must not transform.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "displays/files/spectrum_dump.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder under the system temp directory, named after the test and the
// process id, so two tests or two concurrent runs never share files and the emptiness checks see
// only what the test itself wrote.
class SpectrumDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("qsm_dump_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(getpid()));
        // Clears any leftover of an earlier run with the same name and pid before creating the
        // folder again.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Copies each byte of the narrow path into one UTF-16 unit, which holds only while the folder
    // path is ASCII; the non-ASCII case appends its own characters after this part.
    WString16 base(const std::string& name) const {
        const std::string full = (dir / name).string();
        return WString16(full.begin(), full.end());
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    // Every '\r' is dropped before splitting, so CRLF and LF listings compare alike; getline
    // yields no extra empty element after a final line end.
    static std::vector<std::string> lines(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::string text;
        for (char c : std::string(std::istreambuf_iterator<char>(in), {}))
            if (c != '\r') text.push_back(c);
        std::vector<std::string> out;
        std::istringstream s(text);
        for (std::string line; std::getline(s, line);) out.push_back(line);
        return out;
    }
    // Header mismatches are reported but do not stop the read; only a failed open returns an empty
    // vector. The result is interleaved: sample i of channel c sits at i * channels + c.
    static std::vector<float> readWav(const std::string& name, int channels, int frames) {
        SF_INFO info{};
        SNDFILE* sf = sf_open(name.c_str(), SFM_READ, &info);
        EXPECT_NE(sf, nullptr) << name;
        if (!sf) return {};
        EXPECT_EQ(info.channels, channels);
        EXPECT_EQ(info.frames, frames);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        std::vector<float> out(size_t(channels * frames));
        sf_readf_float(sf, out.data(), frames);
        sf_close(sf);
        return out;
    }

    fs::path dir;
};

// Bins are interleaved real and imaginary pairs. Bin 3 (0.5, -0.5) has R = sqrt(0.5) and phase
// -pi/4, stored as -0.25, the phase divided by pi. Bin 9 (-1.5, 0) gives 1.5 and phase pi, stored
// as 1.0. Sizes: 44 + 129 * 2 * 4 = 1076 bytes, and the IFFT has 2 * (129 - 1) = 256 float
// samples, so 44 + 1024 = 1068.
TEST_F(SpectrumDumpTest, KnownFrameGivesItsThreeFiles) {
    std::vector<float> bins(2 * 129, 0.0f);
    bins[2 * 3] = 0.5f;
    bins[2 * 3 + 1] = -0.5f;
    bins[2 * 7] = 0.099f;
    bins[2 * 9] = -1.5f;
    writeSpectrumDump(bins.data(), 129, base("frame"));

    EXPECT_EQ(fs::file_size(file("frame.wav")), 1076u);
    EXPECT_EQ(fs::file_size(file("frame_IFFT.wav")), 1068u);
    const auto both = readWav(file("frame.wav"), 2, 129);
    ASSERT_EQ(both.size(), 258u);
    EXPECT_FLOAT_EQ(both[2 * 3], std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(both[2 * 3 + 1], -0.25f);
    EXPECT_FLOAT_EQ(both[2 * 9], 1.5f);
    EXPECT_NEAR(both[2 * 9 + 1], 1.0f, 1e-6);

    const auto signal = readWav(file("frame_IFFT.wav"), 1, 256);
    ASSERT_EQ(signal.size(), 256u);
    // The expected signal adds R * cos(2 pi k n / 256 + phase) for each non-zero bin k, with no
    // 1/256 scale.
    const double w = 2.0 * M_PI / 256.0;
    for (int n = 0; n < 256; ++n) {
        const double want = std::sqrt(0.5) * std::cos(w * 3 * n - M_PI / 4) + 0.099 * std::cos(w * 7 * n) -
                            1.5 * std::cos(w * 9 * n);
        ASSERT_NEAR(signal[size_t(n)], want, 1e-5) << n;
    }

    // The listing has three heading lines, one line per bin, then a blank line and the end marker.
    // The bar field is ten columns: seven stars for R of about 0.707, none for 0.099, and ten for
    // 1.5.
    const auto text = lines(file("frame.txt"));
    ASSERT_EQ(text.size(), 3u + 129u + 2u);
    EXPECT_EQ(text[0], "");
    EXPECT_EQ(text[1], "SPECTRUM ANALYZER FRAME DUMP - 129 Bins");
    EXPECT_EQ(text[2], "");
    EXPECT_EQ(text[3 + 0], "    0            X= 0.00000000 Y= 0.00000000 R=0.00000000 Ph (rad)= 0.00000000");
    EXPECT_EQ(text[3 + 3], "    3 *******    X= 0.50000000 Y=-0.50000000 R=0.70710677 Ph (rad)=-0.78539819");
    EXPECT_EQ(text[3 + 7].substr(0, 17), "    7            ");
    EXPECT_EQ(text[3 + 9].substr(0, 17), "    9 ********** ");
    EXPECT_EQ(text[3 + 128].substr(0, 6), "  128 ");
    EXPECT_EQ(text[3 + 129], "");
    EXPECT_EQ(text[3 + 130], "-- END --");
}

// For these counts the WAV file and the listing are still written, but no IFFT file is. Both files
// are removed after each count so the next count starts from an empty folder.
TEST_F(SpectrumDumpTest, FramesThatCannotBeTransformedGiveTwoFiles) {
    for (int binCount : {130, 2, 8194, 1}) {
        SCOPED_TRACE(binCount);
        std::vector<float> bins(size_t(2 * binCount), 0.25f);
        writeSpectrumDump(bins.data(), binCount, base("odd"));
        EXPECT_TRUE(fs::exists(file("odd.wav")));
        EXPECT_EQ(lines(file("odd.txt")).size(), size_t(3 + binCount + 2));
        EXPECT_FALSE(fs::exists(file("odd_IFFT.wav")));
        fs::remove(file("odd.wav"));
        fs::remove(file("odd.txt"));
    }
}

// An empty name or zero bins writes nothing. A base inside a missing folder writes nothing and
// creates no folder.
TEST_F(SpectrumDumpTest, NothingWithoutNameOrBinsAndBadPathsAreSkipped) {
    std::vector<float> bins(2 * 129, 0.5f);
    writeSpectrumDump(bins.data(), 129, WString16());
    writeSpectrumDump(bins.data(), 0, base("none"));
    EXPECT_TRUE(fs::is_empty(dir));
    writeSpectrumDump(bins.data(), 129, base("missing/dump"));
    EXPECT_TRUE(fs::is_empty(dir));
    // A non-ASCII base name keeps its characters.
    WString16 name = base("");
    name += u"Spektrum_\u00fc";
    writeSpectrumDump(bins.data(), 129, name);
    EXPECT_TRUE(fs::exists(dir / fs::u8path("Spektrum_\xC3\xBC_IFFT.wav")));
}

}  // namespace

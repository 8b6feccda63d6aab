// The patch runner's streaming pieces on their own: the linear resampler
// gives, read and fed in any sizes, the samples the whole-file resampler
// gave (kept here as the reference), and a file that ends before its header
// says stops where it ends; the file that replaces its target leaves the
// target alone until its commit, and then holds exactly what was written;
// output names that reach one file are told apart from those that do not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/tools/patchrun/linear_resampler.h"
#include "host/tools/patchrun/output_names.h"
#include "host/tools/patchrun/patch_file.h"
#include "host/tools/patchrun/replacing_file.h"
#include "host/tools/patchrun/run_commit.h"
#include "tests/common/noise.h"
#include "tests/common/temp_folder.h"

namespace {

using standin::LinearResampler;

// The resampler the patch runner used on whole files, as it was.
std::vector<float> resampleWhole(const std::vector<float>& in, double fromRate, double toRate) {
    if (fromRate == toRate || in.empty()) return in;
    const double step = fromRate / toRate;
    const size_t n = static_cast<size_t>(std::floor(static_cast<double>(in.size() - 1) / step)) + 1;
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double pos = static_cast<double>(i) * step;
        const size_t k = static_cast<size_t>(pos);
        const double frac = pos - static_cast<double>(k);
        const float a = in[k];
        const float b = k + 1 < in.size() ? in[k + 1] : a;
        out[i] = static_cast<float>(a + (b - a) * frac);
    }
    return out;
}

// Streams `in` through a resampler told `declared` samples, the source
// giving at most `feedSize` a call and the output read `readSize` at a time
// (0: random sizes 1..5000).
std::vector<float> resampleStreamed(const std::vector<float>& in, int64_t declared, double from, double to,
                                    size_t feedSize, size_t readSize) {
    std::mt19937 random(7);
    auto size = [&](size_t fixed) { return fixed ? fixed : size_t(random() % 5000 + 1); };
    size_t fed = 0;
    LinearResampler resampler(from, to, declared, [&](float* out, size_t n) {
        const size_t take = std::min({n, size(feedSize), in.size() - fed});
        std::copy_n(in.begin() + std::ptrdiff_t(fed), take, out);
        fed += take;
        // A source gives fewer than asked only at its end.
        if (take < n && fed < in.size()) {
            const size_t more = std::min(n - take, in.size() - fed);
            std::copy_n(in.begin() + std::ptrdiff_t(fed), more, out + take);
            fed += more;
            return take + more;
        }
        return take;
    });
    std::vector<float> out;
    for (;;) {
        std::vector<float> block(size(readSize));
        const size_t got = resampler.read(block.data(), block.size());
        out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(got));
        if (got < block.size()) return out;
    }
}

TEST(LinearResampler, GivesTheWholeFileResamplersSamplesInAnyBlockSizes) {
    const std::vector<std::pair<double, double>> rates = {
        {22050, 44100}, {44100, 48000}, {48000, 44100}, {8000, 96000}, {96000, 8000}, {44100, 44101}, {12345.678, 44100}};
    for (const size_t length : {size_t(1), size_t(2), size_t(3), size_t(4095), size_t(4097), size_t(20011)}) {
        const std::vector<float> in = frame_rig::noise(length, 1);
        for (const auto& [from, to] : rates) {
            const std::vector<float> expected = resampleWhole(in, from, to);
            for (const size_t readSize : {size_t(1), size_t(300), size_t(0)}) {
                SCOPED_TRACE(testing::Message() << length << " samples, " << from << " -> " << to << " Hz, reads of "
                                                << readSize);
                ASSERT_EQ(resampleStreamed(in, int64_t(length), from, to, 0, readSize), expected);
            }
        }
    }
}

// A file whose header promises more than it holds: the output is that of
// the samples there are (the last one held, none made up past it).
TEST(LinearResampler, AnInputEndingBeforeItsHeaderSaysStopsThere) {
    std::vector<float> in(5000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(i) / 8192.0f;
    for (const auto& [from, to] : std::vector<std::pair<double, double>>{{22050, 44100}, {48000, 44100}}) {
        SCOPED_TRACE(testing::Message() << from << " -> " << to);
        EXPECT_EQ(resampleStreamed(in, 90000, from, to, 1000, 512), resampleWhole(in, from, to));
    }
    EXPECT_TRUE(resampleStreamed({}, 100, 22050, 44100, 0, 64).empty());
}

class ReplacingFileTest : public ::testing::Test {
protected:
    std::string read(const std::string& name) const {
        std::ifstream f(dir_ + "/" + name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // The folder's entries, one a line.
    std::string listing() const {
        std::string out;
        if (FILE* p = popen(("ls -A '" + dir_ + "'").c_str(), "r")) {
            char line[512];
            while (fgets(line, sizeof line, p)) out += line;
            pclose(p);
        }
        return out;
    }
    size_t entries() const {
        const std::string l = listing();
        return size_t(std::count(l.begin(), l.end(), '\n'));
    }
    const temp_folder::TempFolder folder_{"replacing_file"};
    const std::string& dir_ = folder_.path();
};

// Writes, seeks back to patch a header as a sound library does, reads back
// through the pending buffer; the target is the old file until the commit.
TEST_F(ReplacingFileTest, TargetIsTheOldFileUntilTheCommitThenExactlyWhatWasWritten) {
    std::ofstream(dir_ + "/take.wav") << "the user's take";
    std::string expected(200000, '\0');
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = char('a' + i % 26);
    {
        standin::ReplacingFile file(dir_ + "/take.wav");
        for (size_t at = 0; at < expected.size(); at += 7000)
            ASSERT_EQ(file.write(expected.data() + at, int64_t(std::min<size_t>(7000, expected.size() - at))),
                      int64_t(std::min<size_t>(7000, expected.size() - at)));
        ASSERT_EQ(file.seek(4, SEEK_SET), 4);
        ASSERT_EQ(file.write("HEAD", 4), 4);
        expected.replace(4, 4, "HEAD");
        ASSERT_EQ(file.seek(0, SEEK_SET), 0);
        char back[8];
        ASSERT_EQ(file.read(back, 8), 8);
        EXPECT_EQ(std::string(back, 8), expected.substr(0, 8));
        EXPECT_EQ(file.length(), int64_t(expected.size()));
        EXPECT_EQ(read("take.wav"), "the user's take");
        EXPECT_EQ(entries(), 2u) << listing();
        file.finish();
        standin::commitRun({&file});
    }
    EXPECT_EQ(read("take.wav"), expected);
    EXPECT_EQ(entries(), 1u) << listing();
}

// Dropped without a commit (the run failed): the target as it was, and no
// new file left behind.
TEST_F(ReplacingFileTest, WithoutACommitOnlyTheNewFileGoes) {
    std::ofstream(dir_ + "/take.wav") << "the user's take";
    {
        standin::ReplacingFile file(dir_ + "/take.wav");
        file.write("partial", 7);
    }
    EXPECT_EQ(read("take.wav"), "the user's take");
    EXPECT_EQ(entries(), 1u) << listing();
}

// Names that reach one file in the output folder, through "." parts,
// "x/.." parts (x there or not), repeated slashes and folder links (a link's
// ".." is its target's parent, as the system takes it), are refused as the
// second output; names of different files are not.
TEST_F(ReplacingFileTest, OutputNamesThatReachOneFileAreRefused) {
    ASSERT_EQ(mkdir((dir_ + "/out").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir_ + "/out/a").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((dir_ + "/out/a/b").c_str(), 0777), 0);
    ASSERT_EQ(symlink("a", (dir_ + "/out/link").c_str()), 0);
    ASSERT_EQ(symlink("a/b", (dir_ + "/out/deep").c_str()), 0);
    const struct {
        const char *first, *second;
        bool sameFile;
    } cases[] = {
        {"x.wav", "./x.wav", true},        {"x.wav", "a/../x.wav", true},     {"x.wav", "none/../x.wav", true},
        {"a/x.wav", "a//x.wav", true},     {"a/x.wav", "link/x.wav", true},   {"./a/./x.wav", "link//x.wav", true},
        {"x.wav", "a/x.wav", false},       {"x.wav", "X.wav", false},         {"link/../x.wav", "a/x.wav", false},
        {"x.wav", "x.wav/", false},        {"a/x.wav", "none/x.wav", false},  {"deep/../x.wav", "a/x.wav", true},
        {"deep/../x.wav", "x.wav", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " and " + c.second);
        for (const std::string& outDir : {dir_ + "/out", dir_ + "/out/link/.."}) {
            standin::OutputNames names(outDir);
            names.add(c.first, "the first");
            if (!c.sameFile) {
                EXPECT_NO_THROW(names.add(c.second, "the second"));
                continue;
            }
            try {
                names.add(c.second, "the second");
                ADD_FAILURE() << "not refused";
            } catch (const standin::PatchError& e) {
                EXPECT_EQ(std::string(e.what()), "two outputs write one file: \"" + outDir + "/" + c.first +
                                                     "\" (the first) and \"" + outDir + "/" + c.second +
                                                     "\" (the second)");
            }
        }
    }
}

}  // namespace

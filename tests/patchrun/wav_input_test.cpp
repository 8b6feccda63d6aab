// A WAV input read ahead in chunks gives, in any read sizes, the file's
// first channel sample for sample: files of one and of three channels,
// longer than several chunks, read in sizes that cross the chunk bounds.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/tools/patchrun/wav_input.h"
#include "tests/common/temp_folder.h"

namespace {

class WavInputRead : public ::testing::TestWithParam<int> {
protected:
    const temp_folder::TempFolder folder_{"qsm_wav_input"};
    const std::string& dir_ = folder_.path();
};

TEST_P(WavInputRead, GivesTheFirstChannelInAnyReadSizes) {
    const int channels = GetParam();
    const size_t frames = 50000;  // three chunks and a part
    std::vector<float> interleaved(frames * size_t(channels));
    for (size_t i = 0; i < interleaved.size(); ++i)
        interleaved[i] = static_cast<float>(i % 7919) / 8192.0f - 0.5f + (i % size_t(channels) ? 0.25f : 0.0f);
    const std::string path = dir_ + "/in.wav";
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(sf_writef_float(out, interleaved.data(), sf_count_t(frames)), sf_count_t(frames));
    sf_close(out);

    for (const std::vector<size_t>& sizes : {std::vector<size_t>{1, 17, 2027, 512}, std::vector<size_t>{16384, 16385, 3},
                                            std::vector<size_t>{100000}}) {
        standin::WavInput in(path);
        std::vector<float> got;
        for (size_t k = 0;; ++k) {
            std::vector<float> part(sizes[k % sizes.size()], -9.0f);
            const size_t n = in.read(part.data(), part.size());
            ASSERT_LE(n, part.size());
            got.insert(got.end(), part.begin(), part.begin() + std::ptrdiff_t(n));
            if (n < part.size()) break;  // fewer only at the end
        }
        ASSERT_EQ(got.size(), frames) << "read sizes from " << sizes[0];
        for (size_t i = 0; i < frames; ++i) ASSERT_EQ(got[i], interleaved[i * size_t(channels)]) << "frame " << i;
        std::vector<float> after(4, -9.0f);
        EXPECT_EQ(in.read(after.data(), after.size()), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, WavInputRead, ::testing::Values(1, 3));

}  // namespace

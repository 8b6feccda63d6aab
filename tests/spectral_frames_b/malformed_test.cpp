#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "plugin_framework/wire/result_codes.h"
#include "tests/spectral_frames_b/frames_b_fixture.h"

using namespace frames_b;
using standin::DspInstance;
using standin::HostRecord;

namespace {

// Frame sizes around every boundary of the size check, and the largest.
const std::vector<int32_t> kSizes = {0, 1031, 1032, 1033, 4104, 65544, 65551, 65552};
const std::vector<int32_t> kBadLists = {-1, 3, 7, 1 << 30, std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max()};
const std::vector<float> kBadFloats = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f, 1.0e-45f};

// Independent of the pack: bins = size / 8 and N = 2 * (bins - 1) a power of
// two from 256 to 16384.
bool frameSizeOk(size_t size) {
    const size_t bins = size / 8;
    if (bins < 2) return false;
    const size_t n = 2 * (bins - 1);
    return n >= 256 && n <= 16384 && (n & (n - 1)) == 0;
}

// Bytes of random floats with non-finite and extreme values mixed in.
std::vector<uint8_t> garbage(std::mt19937& rng, int32_t size) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const int p = pick(rng);
        const float f = p < 6 ? value(rng) : kBadFloats[static_cast<size_t>(p - 6)];
        std::memcpy(&bytes[i], &f, 4);
    }
    for (size_t i = bytes.size() / 4 * 4; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(rng());
    return bytes;
}

class FramesBMalformed : public ::testing::TestWithParam<const char*> {};

// Random bad values on every input pin, at random times in blocks of random
// length: sizes around the size check with random and non-finite bins,
// out-of-range list values, non-finite and extreme floats and audio. No
// crash, no write outside the audio buffers, and every frame sent is either
// empty or of a valid size with its trailing bytes zero.
TEST_P(FramesBMalformed, SurvivesBadInputOnEveryPin) {
    const std::string id = GetParam();
    const uint32_t seed = 0xF2A3u + static_cast<uint32_t>(id.size());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    DspInstance m(pack(), id);
    ASSERT_NE(m.description(), nullptr);

    std::vector<const standin::PinDescription*> inputs, blobs;
    for (auto& pin : m.description()->pins)
        if (pin.direction == gmpi::DR_INPUT) {
            inputs.push_back(&pin);
            if (pin.datatype == gmpi::DT_RAWDATA) blobs.push_back(&pin);
        }
    // The generators need a size and an overlap to send anything at all.
    if (id == "RndGen") m.setInt(0, 1);

    for (int round = 0; round < 150; ++round) {
        const int32_t block = std::uniform_int_distribution<int32_t>(1, 700)(rng);
        const int events = std::uniform_int_distribution<int>(0, 4)(rng);
        for (int e = 0; e < events; ++e) {
            const auto* pin = inputs[std::uniform_int_distribution<size_t>(0, inputs.size() - 1)(rng)];
            const int32_t at = std::uniform_int_distribution<int32_t>(0, block - 1)(rng);
            switch (pin->datatype) {
                case gmpi::DT_RAWDATA: {
                    const int32_t size = kSizes[rng() % kSizes.size()];
                    // Often every blob input at once, with the same size.
                    if (rng() % 2)
                        for (auto* b : blobs) m.setValue(b->index, garbage(rng, size), at);
                    else
                        m.setValue(pin->index, garbage(rng, size), at);
                    break;
                }
                case gmpi::DT_CHOICE:
                case gmpi::DT_WORD32:
                    m.setInt(pin->index, rng() % 3 ? kBadLists[rng() % kBadLists.size()] : static_cast<int32_t>(rng() % 3), at);
                    break;
                case gmpi::DT_REAL32:
                    m.setFloat(pin->index, kBadFloats[rng() % kBadFloats.size()], at);
                    break;
                case gmpi::DT_FSAMPLE: {
                    float* samples = m.audio(pin->index);
                    for (int32_t i = 0; i < block; ++i) samples[i] = kBadFloats[rng() % kBadFloats.size()];
                    break;
                }
                default:
                    break;
            }
        }
        m.run(block);
    }

    EXPECT_EQ(m.guardViolations(), 0);
    const auto outs = m.records(HostRecord::Output);
    EXPECT_FALSE(outs.empty());
    for (const auto& r : outs) {
        if (r.bytes.empty()) continue;
        ASSERT_TRUE(frameSizeOk(r.bytes.size())) << "size " << r.bytes.size();
        for (size_t i = r.bytes.size() / 8 * 8; i < r.bytes.size(); ++i) ASSERT_EQ(r.bytes[i], 0) << "byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, FramesBMalformed,
                         ::testing::Values("Dbg2", "RndGen", "Mult", "Mixer", "ProfileSubtract"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Bad values on RndGen's size, overlap and amount pins change nothing: the
// frames are byte for byte those of a twin that never saw them.
TEST(FramesBMalformedState, RndGenKeepsItsStateThroughBadValues) {
    DspInstance twin(pack(), "RndGen"), g(pack(), "RndGen");
    for (DspInstance* m : {&twin, &g}) {
        m->setInt(0, 1);
        m->setInt(1, 99);
        m->setInt(2, 1);
        m->setInt(3, 1);
        m->setFloat(4, 10.0f);
    }
    std::mt19937 rng(5);
    for (int block = 0; block < 40; ++block) {
        const int32_t at = static_cast<int32_t>(rng() % 100);
        const int32_t badSize = kBadLists[rng() % kBadLists.size()];
        g.setInt(2, badSize == 3 ? 7 : badSize, at);  // 3 is a valid size
        g.setInt(3, kBadLists[rng() % kBadLists.size()], at);
        g.setFloat(4, kBadFloats[rng() % 3], at);  // NaN and the infinities
        twin.run(100);
        g.run(100);
    }
    const auto want = twin.records(HostRecord::Output, 6), got = g.records(HostRecord::Output, 6);
    ASSERT_EQ(want.size(), 32u);  // every 128 samples in 4000
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].blockPosition, want[i].blockPosition);
        EXPECT_EQ(got[i].bytes, want[i].bytes) << "frame " << i;
    }
}

// Non-finite gains make Mixer's output non-finite only while they last.
TEST(FramesBMalformedState, MixerRecoversFromNonFiniteGains) {
    Bins a = zeroBins(256);
    a[7] = Bin(1.0f, -2.0f);
    DspInstance mixer(pack(), "Mixer");
    float* gain = mixer.audio(2);
    for (float bad : kBadFloats) {
        std::fill(gain, gain + 16, bad);
        mixer.setValue(0, frameBytes(a), 1);
        mixer.run(16);
    }
    std::fill(gain, gain + 16, 0.25f);
    mixer.setValue(0, frameBytes(a), 1);
    mixer.run(16);
    const auto outs = mixer.records(HostRecord::Output, 5);
    ASSERT_EQ(outs.size(), kBadFloats.size() + 1);
    const Bins last = binsOf(outs.back().bytes);
    EXPECT_EQ(last[7], Bin(0.25f, -0.5f));
    EXPECT_EQ(mixer.guardViolations(), 0);
}

}  // namespace

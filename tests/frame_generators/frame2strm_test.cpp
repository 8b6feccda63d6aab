// Frame2Strm through the stand-in host: the kept frame re-sent at every
// multiple of the hop of the module's own sample count, whatever the blocks;
// in resynthesis mode the frames of a steady sinusoid, hop after hop.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "tests/common/frame_rig.h"
#include "tests/common/sine_frames.h"

using namespace frame_rig;
using standin::DspInstance;

namespace {


// Runs blocks of the given sizes (cycled) until `total` samples, with the
// pitch input held at `pitch`; returns the absolute sample of every frame sent
// and the frames.
struct Sent {
    std::vector<int64_t> times;
    std::vector<std::vector<uint8_t>> frames;
};
Sent runFor(DspInstance& m, int64_t& now, int64_t total, const std::vector<int32_t>& blocks, float pitch = 0.0f) {
    Sent sent;
    size_t b = 0;
    const int64_t end = now + total;
    while (now < end) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(blocks[b++ % blocks.size()], end - now));
        float* p = m.audio("Pitch");
        for (int32_t i = 0; i < n; ++i) p[i] = pitch;
        for (const auto& r : runBlock(m, n)) {
            EXPECT_EQ(r.pinIndex, m.pin("Spectrum Out"));
            sent.times.push_back(now + r.blockPosition);
            sent.frames.push_back(r.bytes);
        }
        now += n;
    }
    return sent;
}

class Frame2StrmGrid : public ::testing::TestWithParam<std::vector<int32_t>> {};

// Overlap 4 and N = 2048: the kept frame every 512 samples of the module's
// count, at the exact sample, with blocks of any size; stopped, the count
// runs on and frames resume on the same grid; a new overlap takes effect at
// once on the same count.
TEST_P(Frame2StrmGrid, KeptFrameOnEveryHop) {
    DspInstance m(pack(), "Frame2Strm");
    int64_t now = 0;
    const std::vector<uint8_t> frame = frameBytes(randomBins(2048, 7));
    m.setValue("Spectrum In", frame);
    m.setInt("Overlap", 1);
    m.setBool("Run", true);
    Sent sent = runFor(m, now, 4000, GetParam());
    ASSERT_EQ(sent.times.size(), 8u);
    for (size_t i = 0; i < sent.times.size(); ++i) {
        EXPECT_EQ(sent.times[i], static_cast<int64_t>(512 * i));
        EXPECT_EQ(sent.frames[i], frame);
    }
    m.setBool("Run", false);
    EXPECT_TRUE(runFor(m, now, 1500, GetParam()).times.empty());  // 4096, 4608, 5120 pass
    m.setBool("Run", true);
    sent = runFor(m, now, 600, GetParam());
    ASSERT_EQ(sent.times.size(), 1u);
    EXPECT_EQ(sent.times[0], 5632);
    m.setInt("Overlap", 2);  // hop 256 from 6100 on, on the same count
    sent = runFor(m, now, 800, GetParam());
    ASSERT_EQ(sent.times.size(), 3u);
    EXPECT_EQ(sent.times[0], 6144);
    EXPECT_EQ(sent.times[2], 6656);
}

INSTANTIATE_TEST_SUITE_P(Blocks, Frame2StrmGrid,
                         ::testing::Values(std::vector<int32_t>{1}, std::vector<int32_t>{17},
                                           std::vector<int32_t>{2027}, std::vector<int32_t>{64, 1, 333, 5, 1000}));

// Only frames of an exact frame size are kept: a 1032-byte frame (N = 256)
// is, a 1036-byte one is not, and the previous frame stays.
TEST(Frame2Strm, TakesOnlyExactFrameSizes) {
    DspInstance m(pack(), "Frame2Strm");
    int64_t now = 0;
    const auto small = frameBytes(randomBins(256, 3));
    m.setValue("Spectrum In", small);
    m.setBool("Run", true);
    Sent sent = runFor(m, now, 256, {256});
    ASSERT_EQ(sent.times.size(), 2u);  // overlap 2: hop 128
    EXPECT_EQ(sent.frames[1], small);
    // Sizes around every boundary, valid for the other frame modules (a few
    // trailing bytes) or not, filled with any bits: none is kept.
    uint32_t seed = 10;
    for (size_t size : {0u, 1u, 8u, 1024u, 1031u, 1033u, 1036u, 1039u, 1040u, 4100u, 65551u, 65552u, 70000u}) {
        m.setValue("Spectrum In", randomBytes(size, seed++));
        sent = runFor(m, now, 128, {128});
        ASSERT_EQ(sent.times.size(), 1u);
        EXPECT_EQ(sent.frames[0], small) << "size " << size;
    }
}

// Resynthesis of a steady sinusoid at bin 100.3: emission k is the frame of
// that sinusoid k hops later (its phase advanced by 100.3 / overlap turns per
// hop), the first one with the captured phase; with the pitch at 0.1 (one
// octave up) the peak sits at bin 200.6. The peak model undoes the window's
// scalloping linearly in the offset, which over-corrects by up to 4 % between
// bins, so frames agree to 4 % of the amplitude: a phase 0.05 turns off
// would be 30 %.
TEST(Frame2Strm, ResynthesisAdvancesPhasesByOneHop) {
    const int n = 1024;
    const double bin = 100.3, phase0 = 0.15;
    for (float pitch : {0.0f, 0.1f}) {
        SCOPED_TRACE("pitch " + std::to_string(pitch));
        const double ratio = std::exp2(10.0 * pitch);
        DspInstance m(pack(), "Frame2Strm");
        int64_t now = 0;
        m.setValue("Spectrum In", frameBytes(sine_frames::windowedSine(n, bin, 0.5, phase0)));
        m.setInt("Overlap", 1);
        m.setInt("Mode", 1);
        m.setBool("Run", true);
        const Sent sent = runFor(m, now, 6 * 256, {100}, pitch);
        ASSERT_EQ(sent.times.size(), 6u);
        for (size_t k = 0; k < sent.times.size(); ++k) {
            // The captured phase at the block start is the analysed one; every
            // emission after the first advances it by the moved position / 4.
            const double phase = phase0 + static_cast<double>(k) * bin * ratio / 4.0;
            const auto want = sine_frames::windowedSine(n, bin * ratio, 0.5, std::fmod(phase, 1.0));
            const auto got = binsOf(sent.frames[k]);
            EXPECT_LT(sine_frames::maxDistance(got, want, 0, 513), 0.04 * 0.5) << "emission " << k;
        }
    }
}

// Switching to resynthesis analyses the kept frame at once; a new frame
// restarts the phases from its own (4 % of the amplitude as above).
TEST(Frame2Strm, ModeSwitchAndNewFrameRestartPhases) {
    const int n = 1024;
    DspInstance m(pack(), "Frame2Strm");
    int64_t now = 0;
    m.setValue("Spectrum In", frameBytes(sine_frames::windowedSine(n, 50.25, 1.0, 0.0)));
    m.setBool("Run", true);
    runFor(m, now, 1024, {256});
    m.setInt("Mode", 1);
    Sent sent = runFor(m, now, 1024, {256});  // overlap 2: at 1024 and 1536
    ASSERT_EQ(sent.frames.size(), 2u);
    const auto first = sine_frames::windowedSine(n, 50.25, 1.0, 0.0);
    EXPECT_LT(sine_frames::maxDistance(binsOf(sent.frames[0]), first, 0, 513), 0.05);
    const auto second = sine_frames::windowedSine(n, 50.25, 1.0, 50.25 / 2 - 25);
    EXPECT_LT(sine_frames::maxDistance(binsOf(sent.frames[1]), second, 0, 513), 0.05);
    m.setValue("Spectrum In", frameBytes(sine_frames::windowedSine(n, 80.5, 1.0, 0.3)));
    sent = runFor(m, now, 512, {256});
    ASSERT_EQ(sent.frames.size(), 1u);
    EXPECT_LT(sine_frames::maxDistance(binsOf(sent.frames[0]), sine_frames::windowedSine(n, 80.5, 1.0, 0.3), 0, 513),
              0.05);
}

// Pitch values with no finite ratio, or one that moves every peak past the
// last bin, place nothing (an all-zero frame); extreme low pitches collapse
// onto bin 0; every frame stays finite and the tone comes back unchanged.
TEST(Frame2Strm, ExtremePitchesPlaceNothing) {
    const int n = 1024;
    DspInstance m(pack(), "Frame2Strm");
    int64_t now = 0;
    // One clean peak on bin 100 and nothing else (no sidelobe peaks that a
    // large ratio would keep inside the frame).
    Bins frame = zeroBins(n);
    frame[2 * 99] = -0.5f;
    frame[2 * 100] = 1.0f;
    frame[2 * 101] = -0.5f;
    m.setValue("Spectrum In", frameBytes(frame));
    m.setInt("Mode", 1);
    m.setBool("Run", true);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float pitch : {nan, inf, 3.0e38f, 0.3f}) {
        const Sent sent = runFor(m, now, 512, {512}, pitch);
        ASSERT_EQ(sent.frames.size(), 1u);
        for (float v : binsOf(sent.frames[0])) ASSERT_EQ(v, 0.0f) << "pitch " << pitch;
    }
    for (float pitch : {-inf, -3.0e38f}) {
        const Sent sent = runFor(m, now, 512, {512}, pitch);
        for (float v : binsOf(sent.frames.at(0))) ASSERT_TRUE(std::isfinite(v)) << "pitch " << pitch;
    }
    const Sent sent = runFor(m, now, 512, {512}, 0.0f);
    EXPECT_NEAR(sine_frames::magnitudeAt(binsOf(sent.frames.at(0)), 100), 1.0, 0.01);
}

}  // namespace

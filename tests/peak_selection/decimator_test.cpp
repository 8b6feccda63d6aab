// Decimator through the stand-in host: the lobes of a small frame kept or
// silenced by threshold and mode, the threshold's clamp, settings that wait
// for the next frame, and malformed input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/common/frame_rig.h"

namespace {

using namespace frame_rig;
enum Pin : int32_t { SpectrumIn = 0, Threshold = 1, KeepMode = 2, SpectrumOut = 3 };

// Powers 0, 1, 3, 2, 2, 5, 1, 0, 4 on bins 0..8 (lobes [1..4] top 2, [5..6]
// top 5, [8] top 8), with phases that differ per bin.
Bins exampleFrame() {
    Bins b = zeroBins(256);
    const float powers[] = {0, 1, 3, 2, 2, 5, 1, 0, 4};
    for (int k = 0; k < 9; ++k) {
        const float m = std::sqrt(powers[k]);
        b[size_t(2 * k)] = m * std::cos(0.7f * k);
        b[size_t(2 * k + 1)] = m * std::sin(0.7f * k);
    }
    return b;
}

Bins keepOnly(const Bins& in, std::initializer_list<std::pair<int, int>> ranges) {
    Bins out = zeroBins(256);
    for (auto r : ranges)
        for (int k = r.first; k <= r.second; ++k) {
            out[size_t(2 * k)] = in[size_t(2 * k)];
            out[size_t(2 * k + 1)] = in[size_t(2 * k + 1)];
        }
    return out;
}

Bins decimate(int mode, float thresholdPercent, const Bins& in) {
    standin::DspInstance dsp(pack(), "Decimator");
    dsp.setInt(KeepMode, mode);
    dsp.setFloat(Threshold, thresholdPercent);
    settle(dsp);
    const auto sent = sendFrame(dsp, SpectrumIn, frameBytes(in));
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Bins{} : binsOf(sent[0].bytes);
}

TEST(Decimator, KeepsOrSilencesWholeLobes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Bins in = exampleFrame();
    // Top magnitudes sqrt 3, sqrt 5, 2; the largest is sqrt 5.
    struct Case {
        int mode;
        float threshold;
        Bins want;
    };
    const Case cases[] = {
        {0, 100.0f, keepOnly(in, {{5, 6}})},
        {0, 0.0f, in},
        {1, 0.0f, zeroBins(256)},  // no lobe has a top of 0
        {0, 80.0f, keepOnly(in, {{5, 6}, {8, 8}})},
        {1, 80.0f, keepOnly(in, {{1, 4}})},
        {1, 100.0f, in},
        {0, 1000.0f, keepOnly(in, {{5, 6}})},  // clamped to 100 %
        {0, nan, keepOnly(in, {{5, 6}})},      // NaN reads as 100 %
        {0, -5.0f, in},                        // clamped to 0
        {2, 0.0f, zeroBins(256)},
        {-1, 50.0f, zeroBins(256)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.threshold));
        EXPECT_EQ(decimate(c.mode, c.threshold, in), c.want);
    }
    EXPECT_EQ(decimate(0, 50.0f, zeroBins(256)), zeroBins(256));
}

TEST(Decimator, SettingsApplyFromTheNextFrame) {
    standin::DspInstance dsp(pack(), "Decimator");
    settle(dsp);
    dsp.setFloat(Threshold, 100.0f);
    EXPECT_TRUE(runBlock(dsp).empty());
    dsp.setInt(KeepMode, 1);
    EXPECT_TRUE(runBlock(dsp).empty());
    const Bins in = exampleFrame();
    const auto sent = sendFrame(dsp, SpectrumIn, frameBytes(in));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(binsOf(sent[0].bytes), in);  // every top is at or below the largest
}

TEST(Decimator, MalformedInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    standin::DspInstance dsp(pack(), "Decimator");
    settle(dsp);
    for (size_t bad : {size_t(0), size_t(1), size_t(1024), size_t(1031), size_t(2048), size_t(65552)})
        EXPECT_TRUE(sendFrame(dsp, SpectrumIn, randomBytes(bad, 3)).empty()) << bad;
    for (int n : {256, 16384}) {
        Bins in = randomBins(n, 4);
        in[6] = nan;
        in[101] = std::numeric_limits<float>::infinity();
        const auto sent = sendFrame(dsp, SpectrumIn, frameBytes(in, 3));
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].bytes.size(), in.size() * 4 + 3);
        for (size_t i = in.size() * 4; i < sent[0].bytes.size(); ++i) EXPECT_EQ(sent[0].bytes[i], 0);
    }
    EXPECT_EQ(dsp.guardViolations(), 0);
}

}  // namespace

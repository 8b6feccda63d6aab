// Malformed input for every module of this group: frames of every awkward
// size and random content, non-finite and out-of-range control values. No
// crash, no write outside a buffer (the sanitizer build watches the rest),
// invalid frames ignored with the module's state kept, and the 1 to 7 bytes
// after a valid frame's last whole bin sent as zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/common/frame_rig.h"

using namespace frame_rig;
using standin::DspInstance;
using standin::HostRecord;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

const int32_t kSizes[] = {0, 1, 8, 1024, 1031, 1032, 1033, 1039, 1040, 2056, 4104, 4111,
                          65536, 65544, 65551, 65552, 65560, 70000};

// The frame modules that send a frame of the input's byte count.
struct FrameModule {
    const char* id;
    int32_t outPin;
};
const FrameModule kFrameModules[] = {{"Amp", 3},      {"PhRem", 1},    {"VirtWin", 1},
                                     {"Norm", 4},     {"FrameAvg", 2}, {"FrameDelay", 2}};

// Independent of the pack: 1032..65551 bytes with bins - 1 a power of two.
bool isValidSize(int32_t size) {
    const int32_t bins = size / 8;
    const int32_t n = 2 * bins - 2;
    return size >= 1032 && size <= 65551 && (n & (n - 1)) == 0;
}

class MalformedFrames : public ::testing::TestWithParam<FrameModule> {};

TEST_P(MalformedFrames, OnlyValidSizesPassAndTheirTrailingBytesAreZero) {
    const FrameModule m = GetParam();
    DspInstance dsp(pack(), m.id);
    settle(dsp);
    // Smallest to largest and back, so that a smaller frame follows larger ones.
    std::vector<int32_t> sizes(std::begin(kSizes), std::end(kSizes));
    sizes.insert(sizes.end(), std::rbegin(kSizes), std::rend(kSizes));
    uint32_t seed = 1;
    for (int32_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        const auto bytes = randomBytes(static_cast<size_t>(size), seed++);  // NaNs and infinities included
        const auto sent = sendFrame(dsp, 0, bytes, 3);
        if (!isValidSize(size)) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].pinIndex, m.outPin);
        ASSERT_EQ(sent[0].bytes.size(), static_cast<size_t>(size));
        for (size_t i = static_cast<size_t>(size) / 8 * 8; i < sent[0].bytes.size(); ++i)
            EXPECT_EQ(sent[0].bytes[i], 0) << "trailing byte " << i;
    }
    EXPECT_EQ(dsp.guardViolations(), 0);
}

TEST_P(MalformedFrames, InvalidFramesLeaveTheStateAsItWas) {
    const FrameModule m = GetParam();
    DspInstance clean(pack(), m.id), tested(pack(), m.id);
    for (DspInstance* d : {&clean, &tested}) {
        if (std::string(m.id) == "FrameDelay") d->setInt(1, 2);
        if (std::string(m.id) == "Amp") std::fill(d->audio(1), d->audio(1) + 64, 0.75f);
        settle(*d);
    }
    uint32_t seed = 50;
    for (int f = 0; f < 5; ++f) {
        const auto frame = frameBytes(randomBins(f < 3 ? 512 : 1024, 900 + static_cast<uint32_t>(f)));
        for (int32_t size : {0, 1031, 1040, 65552, 70000, 4096 * 8})
            EXPECT_TRUE(sendFrame(tested, 0, randomBytes(static_cast<size_t>(size), seed++)).empty());
        const auto want = sendFrame(clean, 0, frame);
        const auto got = sendFrame(tested, 0, frame);
        ASSERT_EQ(want.size(), 1u);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].bytes, want[0].bytes) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, MalformedFrames, ::testing::ValuesIn(kFrameModules),
                         [](const auto& info) { return std::string(info.param.id); });

TEST(MalformedLevel, FrameLevIgnoresInvalidFramesAndKeepsItsLevel) {
    DspInstance lev(pack(), "FrameLev");
    settle(lev);
    Bins in = zeroBins(256);
    in[6] = 0.5f;
    lev.setValue(0, frameBytes(in));
    runBlock(lev, 8);
    uint32_t seed = 7;
    for (int32_t size : kSizes) {
        if (isValidSize(size)) continue;
        lev.setValue(0, randomBytes(static_cast<size_t>(size), seed++), 2);
        runBlock(lev, 8);
        ASSERT_FLOAT_EQ(lev.audio(2)[7], 0.5f) << "size " << size;
    }
    // Valid sizes with random bytes, on every scale: always a finite level.
    for (int scale : {0, 1, 2, 3, 12345, std::numeric_limits<int32_t>::min()}) {
        lev.setInt(1, scale);
        for (int32_t size : {1032, 1033, 65544, 65551}) {
            lev.setValue(0, randomBytes(static_cast<size_t>(size), seed++));
            runBlock(lev, 8);
            for (int i = 0; i < 8; ++i) ASSERT_TRUE(std::isfinite(lev.audio(2)[i])) << "scale " << scale;
        }
    }
    EXPECT_EQ(lev.guardViolations(), 0);
}

TEST(MalformedControls, NonFiniteAndOutOfRangeControlsCrashNothing) {
    const Bins frame = randomBins(256, 77);
    // Amp: every non-finite gain on both laws, and law values far outside 0..1.
    {
        DspInstance amp(pack(), "Amp");
        settle(amp);
        for (int law : {1, 0, 99, -1, std::numeric_limits<int32_t>::min()})
            for (float g : {kNaN, kInf, -kInf, 2.0f, 1e30f}) {
                amp.setInt(2, law);
                std::fill(amp.audio(1), amp.audio(1) + 64, g);
                const auto sent = sendFrame(amp, 0, frameBytes(frame, 7));
                ASSERT_EQ(sent.size(), 1u);
                ASSERT_EQ(sent[0].bytes.size(), frame.size() * 4 + 7);
            }
        // Back to a finite gain after NaN: the factor follows it.
        amp.setInt(2, 0);
        std::fill(amp.audio(1), amp.audio(1) + 64, 0.5f);
        const auto sent = sendFrame(amp, 0, frameBytes(frame));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FLOAT_EQ(binsOf(sent[0].bytes)[4], frame[4] * 0.5f);
        EXPECT_EQ(amp.guardViolations(), 0);
    }
    // Norm: a NaN threshold scales nothing; NaN and infinite targets and any unit value are taken without harm.
    {
        DspInstance norm(pack(), "Norm");
        norm.setInt(3, 1);
        norm.setFloat(1, kNaN);
        norm.setFloat(2, -6.0f);
        settle(norm);
        auto sent = sendFrame(norm, 0, frameBytes(frame));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(binsOf(sent[0].bytes), frame);
        for (int unit : {0, 1, -7, std::numeric_limits<int32_t>::max()})
            for (float v : {kNaN, kInf, -kInf, -1e30f, 1e30f}) {
                norm.setInt(3, unit);
                norm.setFloat(1, v);
                norm.setFloat(2, v);
                sent = sendFrame(norm, 0, frameBytes(zeroBins(256), 3));
                ASSERT_EQ(sent.size(), 1u);
                sent = sendFrame(norm, 0, frameBytes(frame, 3));
                ASSERT_EQ(sent.size(), 1u);
            }
    }
    // FrameAvg: non-finite bins poison the average only until a reset.
    {
        DspInstance avg(pack(), "FrameAvg");
        settle(avg);
        Bins bad = frame;
        bad[0] = kNaN;
        bad[1] = kInf;
        sendFrame(avg, 0, frameBytes(bad));
        avg.setBool(1, true);
        const auto sent = sendFrame(avg, 0, frameBytes(frame));
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FLOAT_EQ(binsOf(sent[0].bytes)[0], frame[0] * 0.5f);
        EXPECT_FLOAT_EQ(binsOf(sent[0].bytes)[1], frame[1] * 0.5f);
    }
}

TEST(MalformedRouters, ForwardAnyNonEmptyBlobByteForByte) {
    DspInstance in2(pack(), "BlobSwitch2In"), out2(pack(), "BlobSwitch2Out"), tool(pack(), "BlobTool");
    for (DspInstance* d : {&in2, &out2, &tool}) settle(*d);
    uint32_t seed = 300;
    for (int32_t size : kSizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        const auto bytes = randomBytes(static_cast<size_t>(size), seed++);
        const auto a = sendFrame(in2, 0, bytes);
        const auto b = sendFrame(out2, 0, bytes);
        if (size == 0) {
            EXPECT_TRUE(a.empty());
            EXPECT_TRUE(b.empty());
        } else {
            ASSERT_EQ(a.size(), 1u);
            ASSERT_EQ(b.size(), 1u);
            EXPECT_EQ(a[0].bytes, bytes);
            EXPECT_EQ(b[0].bytes, bytes);
        }
        sendFrame(tool, 0, bytes);
        const auto sizes = tool.records(HostRecord::Output, 3);
        const int32_t lastSize = sizes.empty() ? 0 : sizes.back().asInt();
        EXPECT_EQ(lastSize, size);
    }
}

}  // namespace

// Convolver through the stand-in host: the output is the direct convolution
// of the input with the impulse, delayed by N/2, for any block sizes; the
// gain law and the normaliser; the tail plays the whole response and then
// holds the steady state; the partition count and its cap; malformed input.
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "convolution_rig.h"
#include "tests/common/size_index.h"

using namespace convolution;

namespace {

using frame_rig::sizeIndexFor;

// A Convolver whose input streams from time 0 with `x`, with the impulse,
// size, gain pin and normaliser given at time 0.
struct ConvolverRun {
    AudioRig rig{"Convolver"};
    ConvolverRun(int n, const std::vector<float>& impulse, const std::vector<float>& x, float gainPin = 10.0f,
                 bool normalise = false) {
        rig.intAt(0, "FFT Size", sizeIndexFor(n));
        rig.floatAt(0, "Gain", gainPin);
        rig.boolAt(0, "Normalise", normalise);
        rig.valueAt(0, "Impulse In", floatBytes(impulse));
        rig.streamingAt(0, "Audio In", true);
        rig.input("Audio In", x);
    }
    const std::vector<float>& out() { return rig.output("Audio Out"); }
};

// Largest distance between output and reference over [from, to), relative to
// the reference's peak over the whole range.
double relativeError(const std::vector<float>& y, const std::vector<double>& ref, size_t from, size_t to) {
    double worst = 0.0;
    for (size_t t = from; t < to; ++t) worst = std::max(worst, std::fabs(y[t] - ref[t]));
    return worst / peakOf(ref);
}

int32_t lastPartitionCount(AudioRig& rig) {
    const auto sent = rig.records(standin::HostRecord::Output, "Partitions");
    return sent.empty() ? -1 : sent.back().record.asInt();
}

// A random impulse of a few thousand samples against the direct convolution,
// with random block sizes (1, odd sizes and sizes holding several block
// boundaries): equal within 1e-5 of the peak, delayed by N/2.
class ConvolverAgainstDirect : public ::testing::TestWithParam<int> {};

TEST_P(ConvolverAgainstDirect, EqualsTheDirectConvolutionDelayedByHalfN) {
    const int n = GetParam();
    const uint32_t seed = 1000u + static_cast<uint32_t>(n);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<float> h = noise(3001, seed);
    const size_t total = 3001 + 3 * n + 2000;
    const std::vector<float> x = noise(total, seed + 1);

    ConvolverRun run(n, h, x);
    run.rig.runTo(static_cast<int64_t>(total), BlockSizes::random(seed + 2, 1500));
    const auto ref = directConvolution(x, h, n / 2, total);
    EXPECT_LT(relativeError(run.out(), ref, 0, total), 1e-5);
    for (int t = 0; t < n / 2; ++t) ASSERT_EQ(run.out()[size_t(t)], 0.0f) << t;
    EXPECT_EQ(lastPartitionCount(run.rig), (3001 + n / 2 - 1) / (n / 2));
    EXPECT_EQ(run.rig.dsp().guardViolations(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConvolverAgainstDirect, ::testing::Values(256, 1024, 4096));

// An impulse [1] with gain 1 gives the input delayed by N/2 at every size.
class ConvolverUnitImpulse : public ::testing::TestWithParam<int> {};

TEST_P(ConvolverUnitImpulse, IsAPureDelayOfHalfN) {
    const int n = GetParam();
    const size_t total = static_cast<size_t>(3 * n);
    const std::vector<float> x = noise(total, 7);
    ConvolverRun run(n, {1.0f}, x);
    run.rig.runTo(static_cast<int64_t>(total), BlockSizes::random(8, 3000));
    const auto& y = run.out();
    for (size_t t = 0; t < total; ++t) {
        const float expected = t < size_t(n / 2) ? 0.0f : x[t - size_t(n / 2)];
        ASSERT_NEAR(y[t], expected, 1e-6) << "t " << t;
    }
    EXPECT_EQ(lastPartitionCount(run.rig), 1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConvolverUnitImpulse, ::testing::Values(256, 1024, 16384));

// Gain pin value / 10 clamped to 0..1 (NaN: 0), times 1 / the largest
// absolute running sum of the impulse when that is above 1.
struct GainCase {
    const char* name;
    std::vector<float> impulse;
    float gainPin;
    bool normalise;
    double scale;
};

TEST(Convolver, GainLawAndNormaliser) {
    const std::vector<float> tenHalves(10, 0.5f);  // running sum peaks at 5
    const GainCase cases[] = {
        {"gain 1", tenHalves, 10.0f, false, 1.0},
        {"normaliser on", tenHalves, 10.0f, true, 0.2},
        {"gain 0.5", tenHalves, 5.0f, false, 0.5},
        {"gain 0.5, normaliser on", tenHalves, 5.0f, true, 0.1},
        {"gain clamped at 1", tenHalves, 25.0f, false, 1.0},
        {"negative gain is 0", tenHalves, -3.0f, false, 0.0},
        {"NaN gain is 0", tenHalves, std::numeric_limits<float>::quiet_NaN(), false, 0.0},
        {"a sum below 1 is not raised", {0.5f}, 10.0f, true, 1.0},
        {"the running sum, not the peak", {1.0f, -3.0f, 1.0f}, 10.0f, true, 0.5},
    };
    const int n = 256;
    const size_t total = 2000;
    const std::vector<float> x = noise(total, 11);
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConvolverRun run(n, c.impulse, x, c.gainPin, c.normalise);
        run.rig.runTo(static_cast<int64_t>(total), 100);
        const auto unit = directConvolution(x, c.impulse, n / 2, total);
        const auto& y = run.out();
        if (c.scale == 0.0) {
            for (size_t t = 0; t < total; ++t) ASSERT_EQ(y[t], 0.0f) << t;
            continue;
        }
        double worst = 0.0;
        for (size_t t = 0; t < total; ++t) worst = std::max(worst, std::fabs(y[t] - c.scale * unit[t]));
        EXPECT_LT(worst / (c.scale * peakOf(unit)), 1e-5);
    }
}

// Time of the first block boundary at or after t (boundaries every N/2 from
// the start of streaming at 0).
int64_t boundaryAtOrAfter(int64_t t, int h) { return (t + h - 1) / h * h; }

// The input stops streaming at T and holds its last sample c. The convolution
// runs on for P + 2 boundaries: the output stops streaming at the last one,
// right after writing its sample, having played the whole response of the
// input; from there it holds c * sum(h), the steady state.
TEST(Convolver, TailPlaysTheWholeResponseThenHoldsTheSteadyState) {
    const int n = 256, h = n / 2;
    const std::vector<float> impulse = noise(1000, 21);  // P = 8
    const int64_t stop = 3001;
    std::vector<float> x = noise(static_cast<size_t>(stop), 22);
    const size_t total = 6000;

    ConvolverRun run(n, impulse, x);
    run.rig.streamingAt(stop, "Audio In", false);
    run.rig.runTo(static_cast<int64_t>(total), BlockSizes::random(23, 700));

    const int64_t end = boundaryAtOrAfter(stop, h) + (8 + 1) * h;
    const auto streaming = run.rig.records(standin::HostRecord::Streaming, "Audio Out");
    ASSERT_FALSE(streaming.empty());
    EXPECT_EQ(streaming.front().record.streaming, 1);
    EXPECT_EQ(streaming.front().time, 0);
    EXPECT_EQ(streaming.back().record.streaming, 0);
    EXPECT_EQ(streaming.back().time, end);

    const auto ref = directConvolution(x, impulse, h, total);
    const auto& y = run.out();
    EXPECT_LT(relativeError(y, ref, 0, static_cast<size_t>(end) + 1), 1e-5);
    double steady = 0.0;
    for (float v : impulse) steady += static_cast<double>(v) * x.back();
    EXPECT_NEAR(y[size_t(end)], steady, 1e-5 * peakOf(ref));
    for (size_t t = size_t(end); t < total; ++t) ASSERT_EQ(y[t], y[size_t(end)]) << t;
    EXPECT_TRUE(run.rig.dsp().sleeping());
}

// A new impulse during the tail clears the running state; the tail starts
// over and still ends holding the new steady state.
TEST(Convolver, NewImpulseDuringTheTailStartsTheTailOver) {
    const int n = 512, h = n / 2;
    const std::vector<float> first = noise(700, 31), second = noise(2000, 32);  // P = 3, then 8
    const int64_t stop = 2000, change = 2300;
    const std::vector<float> x = noise(static_cast<size_t>(stop), 33);
    ConvolverRun run(n, first, x);
    run.rig.streamingAt(stop, "Audio In", false);
    run.rig.valueAt(change, "Impulse In", floatBytes(second));
    run.rig.runTo(9000, BlockSizes::random(34, 300));

    // The restart puts the next boundary N/2 after the change.
    const int64_t end = change + h + (8 + 1) * h;
    const auto streaming = run.rig.records(standin::HostRecord::Streaming, "Audio Out");
    ASSERT_FALSE(streaming.empty());
    EXPECT_EQ(streaming.back().record.streaming, 0);
    EXPECT_EQ(streaming.back().time, end);
    double steady = 0.0;
    for (float v : second) steady += static_cast<double>(v) * x.back();
    const auto& y = run.out();
    EXPECT_NEAR(y[size_t(end)], steady, 1e-4);
    EXPECT_EQ(y.back(), y[size_t(end)]);
}

// The partition count: ceil(length / (N/2)) up to 262176 / (N/2 + 1), sent
// when it changes, re-sent after a size change; sizes out of range are ignored.
TEST(Convolver, PartitionCountAndItsCap) {
    struct Case {
        int32_t length;
        int n;
        int32_t expected;
    };
    const Case cases[] = {
        {1, 256, 1},         {128, 256, 1},          {129, 256, 2},          {3000, 4096, 2},
        {260096, 256, 2032}, {260097, 256, 2032},    {1000000, 256, 2032},   {1000000, 512, 1020},
        {1000000, 1024, 511}, {1000000, 8192, 63},   {1000000, 16384, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.length) + " N " + std::to_string(c.n));
        AudioRig rig("Convolver");
        rig.intAt(0, "FFT Size", sizeIndexFor(c.n));
        rig.valueAt(0, "Impulse In", floatBytes(std::vector<float>(static_cast<size_t>(c.length), 0.001f)));
        rig.runTo(64);
        EXPECT_EQ(lastPartitionCount(rig), c.expected);
    }

    AudioRig rig("Convolver");
    rig.intAt(0, "FFT Size", 0);
    rig.valueAt(0, "Impulse In", floatBytes(std::vector<float>(1000000, 0.001f)));
    rig.intAt(100, "FFT Size", 6);
    rig.intAt(200, "FFT Size", 7);   // out of range: N stays 16384
    rig.intAt(300, "FFT Size", -1);
    rig.intAt(400, "FFT Size", 6);   // no change: nothing sent
    rig.intAt(500, "FFT Size", 2);
    rig.runTo(600, 50);
    const auto sent = rig.records(standin::HostRecord::Output, "Partitions");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].record.asInt(), 2032);
    EXPECT_EQ(sent[1].record.asInt(), 32);
    EXPECT_EQ(sent[1].time, 100);
    EXPECT_EQ(sent[2].record.asInt(), 511);
    EXPECT_EQ(sent[2].time, 500);
}

// Without an impulse the output holds 0 and does not stream.
TEST(Convolver, NoImpulseNoOutput) {
    AudioRig rig("Convolver");
    rig.intAt(0, "FFT Size", 1);
    rig.floatAt(0, "Gain", 10.0f);
    rig.streamingAt(0, "Audio In", true);
    rig.input("Audio In", noise(2000, 41));
    rig.runTo(2000, 128);
    for (float v : rig.output("Audio Out")) ASSERT_EQ(v, 0.0f);
    for (const auto& r : rig.records(standin::HostRecord::Streaming, "Audio Out")) EXPECT_EQ(r.record.streaming, 0);
    EXPECT_EQ(lastPartitionCount(rig), -1);
}

// An impulse arriving while the input streams starts the output there: it
// announces streaming at that sample and convolves the input from then on.
TEST(Convolver, AnImpulseWhileTheInputStreamsStartsTheOutput) {
    const int n = 512;
    const int64_t arrival = 1111;
    const std::vector<float> impulse = noise(900, 42), x = noise(5000, 43);
    AudioRig rig("Convolver");
    rig.intAt(0, "FFT Size", sizeIndexFor(n));
    rig.floatAt(0, "Gain", 10.0f);
    rig.streamingAt(0, "Audio In", true);
    rig.input("Audio In", x);
    rig.valueAt(arrival, "Impulse In", floatBytes(impulse));
    rig.runTo(5000, BlockSizes::random(44, 600));

    const auto streaming = rig.records(standin::HostRecord::Streaming, "Audio Out");
    ASSERT_FALSE(streaming.empty());
    EXPECT_EQ(streaming.back().record.streaming, 1);
    EXPECT_EQ(streaming.back().time, arrival);
    std::vector<float> fromArrival(x.begin() + arrival, x.end());
    const auto ref = directConvolution(fromArrival, impulse, n / 2, fromArrival.size());
    const auto& y = rig.output("Audio Out");
    for (int64_t t = 0; t < arrival; ++t) ASSERT_EQ(y[size_t(t)], 0.0f) << t;
    const std::vector<float> tail(y.begin() + arrival, y.end());
    EXPECT_LT(relativeError(tail, ref, 0, ref.size()), 1e-5);
}

// Impulse blobs of 1 to 3 bytes and empty ones change nothing; bytes after
// the last whole sample are ignored.
TEST(Convolver, ShortBlobsChangeNothingAndTrailingBytesAreIgnored) {
    const std::vector<float> impulse = noise(300, 51);
    const std::vector<float> x = noise(3000, 52);
    ConvolverRun reference(256, impulse, x), probed(256, impulse, x);
    for (int size = 0; size <= 3; ++size) probed.rig.valueAt(500 + 200 * size, "Impulse In", std::vector<uint8_t>(size_t(size), 0x7F));
    reference.rig.runTo(3000, 77);
    probed.rig.runTo(3000, 77);
    EXPECT_EQ(probed.out(), reference.out());
    EXPECT_EQ(probed.rig.records(standin::HostRecord::Output, "Partitions").size(), 1u);

    auto padded = floatBytes(impulse);
    padded.push_back(0x3F);
    padded.push_back(0x80);
    ConvolverRun whole(256, impulse, x), withTail(256, {}, x);
    withTail.rig.valueAt(0, "Impulse In", padded);
    whole.rig.runTo(3000, 77);
    withTail.rig.runTo(3000, 77);
    EXPECT_EQ(withTail.out(), whole.out());
}

// NaN in the impulse or the input, and every size index in and out of range,
// at random times: no crash, no write outside the buffers, and a fresh
// finite impulse brings the output back to finite values.
TEST(Convolver, MalformedInputIsSurvived) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> x = noise(20000, 61);
    x[1234] = nan;
    x[5000] = std::numeric_limits<float>::infinity();
    std::vector<float> badImpulse = noise(500, 62);
    badImpulse[17] = nan;

    AudioRig rig("Convolver");
    rig.input("Audio In", x);
    rig.streamingAt(0, "Audio In", true);
    rig.floatAt(0, "Gain", 10.0f);
    rig.boolAt(0, "Normalise", true);
    rig.valueAt(0, "Impulse In", floatBytes(badImpulse));
    const int32_t indexes[] = {INT_MIN, -1000, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1000, INT_MAX};
    int64_t t = 10;
    for (int32_t v : indexes) {
        rig.intAt(t, "FFT Size", v);
        t += 700;
    }
    rig.valueAt(t, "Impulse In", floatBytes(noise(100, 63)));
    rig.intAt(t, "FFT Size", 0);
    rig.valueAt(t + 100, "Impulse In", floatBytes(std::vector<float>(1000000, 1e-3f)));
    rig.valueAt(t + 200, "Impulse In", floatBytes(noise(100, 64)));
    rig.runTo(20000, BlockSizes::random(65, 900));

    EXPECT_EQ(rig.dsp().guardViolations(), 0);
    const auto& y = rig.output("Audio Out");
    for (size_t i = size_t(t) + 200 + 256; i < y.size(); ++i) ASSERT_TRUE(std::isfinite(y[i])) << i;
    EXPECT_EQ(lastPartitionCount(rig), 1);
}

}  // namespace

// hallow5 through the stand-in host: echo times of the five lines per
// channel, feedback decay and damping against the comb-filter maths, the
// channels kept apart, the delay limits, and a silent tail that ends in
// exact zeros.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/core/built_libraries.h"
#include "tests/classic_modules/module_fixture.h"

namespace {

using namespace classic_test;

// The two outputs are both labelled "out": they go by host index.
const Pin kOutL = 6, kOutR = 7;

// A label finds its one host pin; a label no pin has, or one that several
// pins share, is refused with a message naming the label.
TEST(Hallow5, PinsByLabel) {
    auto host = Start(standin::builtLibrary("hallow5"));
    EXPECT_EQ(host->pinNamed("in r"), 1);
    EXPECT_EQ(host->pinNamed("form"), 5);
    for (const auto& [label, says] : {std::pair<const char*, const char*>{"Form", "has no host pin \"Form\""},
                                      {"out", "has 2 host pins labelled \"out\""}}) {
        try {
            host->pinNamed(label);
            ADD_FAILURE() << label << " was found";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
    }
}

Signal Impulse(long at, float height = 1.f) {
    return [=](long n) { return n == at ? height : 0.f; };
}

std::vector<long> NonZero(const std::vector<float>& x, long from, long to) {
    std::vector<long> at;
    for (long n = from; n < to && n < static_cast<long>(x.size()); ++n)
        if (x[n] != 0.f) at.push_back(n);
    return at;
}

struct EchoCase {
    float ms;
    int form;
    std::vector<long> delays;  // e, f, g, h, l
};

// An impulse into one channel comes back from each of its five lines after
// that line's delay, at a fifth of its height (no damping), and never on the
// other channel.
TEST(Hallow5, EchoTimesPerForm) {
    const EchoCase cases[] = {
        {1.f, 0, {180, 226, 275, 393, 441}},  // 441 * 0.41, 0.513, 0.625, 0.893
        {1.f, 1, {168, 201, 254, 370, 441}},
        {1.f, 2, {78, 184, 245, 309, 441}},
        {2.f, 3, {281, 526, 650, 785, 882}},
        {1.f, 4, {122, 201, 320, 413, 441}},
        {1.f, 5, {168, 258, 309, 405, 441}},
        {1.f, 7, {168, 258, 309, 405, 441}},  // any other form: the last set
        {0.f, 0, {4, 5, 6, 8, 10}},           // at least 10 samples, from the first sample on
    };
    for (const EchoCase& c : cases) {
        for (int side : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "ms " << c.ms << " form " << c.form << " side " << side);
            auto host = Start(standin::builtLibrary("hallow5"), 44100.f, 256);
            host->setValue(host->pinNamed("form"), c.form);
            const long t0 = 100;
            auto out = RunSignals(*host,
                                  {{side ? "in r" : "in l", Impulse(t0)},
                                   {"ms", Constant(c.ms)},
                                   {"gain", Constant(0.5f)},
                                   {"damp", Constant(1.f)}},
                                  {kOutL, kOutR}, 2048);
            const auto& wet = out[side];
            EXPECT_EQ(MaxAbs(out[1 - side]), 0.f);
            // Each line is its own comb: it echoes at the multiples of its delay.
            const long l = c.delays[4];
            std::vector<long> want;
            for (long d : c.delays)
                for (long k = d; k <= l; k += d) want.push_back(t0 + k);
            std::sort(want.begin(), want.end());
            want.erase(std::unique(want.begin(), want.end()), want.end());
            EXPECT_EQ(NonZero(wet, 0, t0 + l + 1), want);
            for (long d : c.delays) {
                bool shared = false;  // another line's echo lands on the same sample
                for (long e : c.delays) {
                    if (e < d && d % e == 0) shared = true;
                }
                if (!shared) {
                    EXPECT_FLOAT_EQ(wet[t0 + d], 0.2f) << d;
                }
            }
        }
    }
}

// Feedback: line l's echo returns every l samples, each time "gain" times
// weaker (no damping): 0.2 * g^k at k * 441.
TEST(Hallow5, FeedbackDecay) {
    auto host = Start(standin::builtLibrary("hallow5"), 44100.f, 512);
    const float g = 0.95f;
    auto out = RunSignals(
        *host, {{"in l", Impulse(0)}, {"ms", Constant(1.f)}, {"gain", Constant(g)}, {"damp", Constant(1.f)}}, {kOutL},
        4096)[0];
    for (int k = 1; k <= 3; ++k) {
        EXPECT_NEAR(out[k * 441], 0.2 * std::pow(g, k - 1), 1e-6) << k;
    }
}

// Damping is a one-pole low-pass per line, y = d * t + (1 - d) * y_prev: an
// impulse through it gives d, d(1-d), d(1-d)^2 ... after the line's delay.
TEST(Hallow5, DampingIsAOnePoleLowPass) {
    for (float d : {0.5f, 0.25f}) {
        auto host = Start(standin::builtLibrary("hallow5"), 44100.f, 512);
        auto out = RunSignals(
            *host, {{"in l", Impulse(0)}, {"ms", Constant(1.f)}, {"gain", Constant(0.9f)}, {"damp", Constant(d)}},
            {kOutL}, 2048)[0];
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(out[441 + j], 0.2 * d * std::pow(1 - d, j), 1e-6) << d << " " << j;
        // "damp" 0 holds every filter at its last output (0 here).
        host = Start(standin::builtLibrary("hallow5"), 44100.f, 512);
        out = RunSignals(*host, {{"in l", Impulse(0)}, {"ms", Constant(1.f)}, {"damp", Constant(0.f)}}, {kOutL},
                         2048)[0];
        EXPECT_EQ(MaxAbs(out), 0.f);
    }
}

// Every delay is capped at 95999 samples ("ms" 300 at 44100 asks for
// 132300, and 0.893 of it for h). The form counts only when the time changes.
TEST(Hallow5, DelayCapAndTimeChange) {
    auto host = Start(standin::builtLibrary("hallow5"), 44100.f, 4096);
    auto out = RunSignals(
        *host, {{"in l", Impulse(10)}, {"ms", Constant(300.f)}, {"gain", Constant(0.5f)}, {"damp", Constant(1.f)}},
        {kOutL}, 100000)[0];
    EXPECT_FLOAT_EQ(out[10 + 95999], 0.4f);  // l and h together
    const long capped[] = {static_cast<long>(132300.0 * 0.625f), static_cast<long>(132300.0 * 0.513f),
                           static_cast<long>(132300.0 * 0.41f)};
    std::vector<long> want{10 + capped[2], 10 + capped[1], 10 + capped[0], 10 + 95999};
    EXPECT_EQ(NonZero(out, 0, 96010), want);

    host = Start(standin::builtLibrary("hallow5"), 44100.f, 256);
    const std::vector<std::pair<Pin, Signal>> steady{
        {"ms", Constant(1.f)}, {"gain", Constant(0.5f)}, {"damp", Constant(1.f)}};
    RunSignals(*host, steady, {kOutL}, 1024);
    host->setValue(host->pinNamed("form"), 2);
    auto in = steady;
    in.emplace_back("in l", Impulse(1100));
    out = RunSignals(*host, in, {kOutL}, 1024)[0];
    EXPECT_FLOAT_EQ(out[1100 - 1024 + 180], 0.2f);  // still form 0: e = 180
    in = {{"ms", Constant(1.0001f)}, {"gain", Constant(0.5f)}, {"damp", Constant(1.f)}, {"in l", Impulse(2100)}};
    out = RunSignals(*host, in, {kOutL}, 1024)[0];
    EXPECT_FLOAT_EQ(out[2100 - 2048 + 78], 0.2f);  // form 2 now: 441 * 0.177
}

// A decaying tail never passes through denormal numbers: the guard rounds
// what is left to multiples of about 1e-25 (where it may idle in a tiny
// limit cycle far below audibility).
TEST(Hallow5, SilentTailStaysClearOfDenormals) {
    auto host = Start(standin::builtLibrary("hallow5"), 44100.f, 1024);
    auto out = RunSignals(*host,
                          {{"in l", Impulse(0)},
                           {"in r", Impulse(0, -1.f)},
                           {"ms", Constant(0.1f)},
                           {"gain", Constant(0.95f)},
                           {"damp", Constant(0.3f)}},
                          {kOutL, kOutR}, 200000);
    for (const auto& o : out) {
        for (float v : o) {
            ASSERT_NE(std::fpclassify(v), FP_SUBNORMAL);
        }
        EXPECT_LT(MaxAbs(o, 150000), 1e-20f);
        EXPECT_GT(MaxAbs(o, 0, 1000), 0.01f);
    }
    EXPECT_EQ(host->outputStatus(kOutL.of(*host)), STATUS_STREAMING);
    EXPECT_EQ(host->outputStatus(kOutR.of(*host)), STATUS_STREAMING);
    EXPECT_FALSE(host->sleeping());
    EXPECT_TRUE(standin::takeCheckFailures().empty());
}

// "damp" beyond its documented 0..10 V would make the damping filter
// unstable (above 1 it boosts high frequencies inside the feedback loop,
// below 0 its pole leaves the unit circle): it is held at the range's ends,
// NaN at the low end, so the output is exactly that of the nearest end and
// stays finite through seconds of full feedback.
TEST(Hallow5, DampOutsideItsRangeIsHeldAtTheEnds) {
    const struct {
        float damp, same_as;
    } cases[] = {{1.1f, 1.f}, {2.5f, 1.f}, {1e30f, 1.f}, {INFINITY, 1.f},
                 {-0.01f, 0.f}, {-3.f, 0.f}, {-INFINITY, 0.f}, {NAN, 0.f}};
    auto render = [](float damp) {
        auto host = Start(standin::builtLibrary("hallow5"), 44100.f, 1024);
        uint32_t seed = 1;
        auto noise = [seed](long n) mutable {
            seed = seed * 1664525u + 1013904223u + static_cast<uint32_t>(n);
            return static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.f;
        };
        return RunSignals(*host,
                          {{"in l", noise}, {"in r", Impulse(0)}, {"ms", Constant(0.1f)}, {"gain", Constant(0.99f)},
                           {"damp", Constant(damp)}},
                          {kOutL, kOutR}, 44100);
    };
    const auto at_one = render(1.f), at_zero = render(0.f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damp);
        const auto out = render(c.damp);
        const auto& want = c.same_as == 1.f ? at_one : at_zero;
        EXPECT_TRUE(out == want);
        EXPECT_TRUE(AllFinite(out[0]));
        EXPECT_LT(MaxAbs(out[0]), 100.f);
    }
}

// One non-finite input sample does not circulate for ever: the lines only
// keep finite values, and the reverb is clean again once it has passed.
TEST(Hallow5, NonFiniteInputDoesNotStick) {
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        auto host = Start(standin::builtLibrary("hallow5"), 44100.f, 256);
        auto out = RunSignals(*host, {{"in l", Impulse(5, bad)}, {"in r", Impulse(0)}, {"ms", Constant(1.f)}},
                              {kOutL, kOutR}, 8192);
        EXPECT_TRUE(AllFinite(std::vector<float>(out[0].begin() + 1000, out[0].end()))) << bad;
        EXPECT_TRUE(AllFinite(out[1]));
    }
}

}  // namespace

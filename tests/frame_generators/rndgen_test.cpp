#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <ostream>
#include <random>

#include "host/factory/patch.h"
#include "tests/common/frame_rig.h"

using namespace frame_rig;
using standin::DspInstance;
using standin::HostRecord;

namespace {


using CD = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

uint32_t xorshift(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// The noise frames computed from their definition, in double precision:
// uniform draws in [-s/2, s/2), smoothed by (1/o)·sinc(d/o)·e^(i·pi·d/o) for
// bin distances d = 1..20, summed over the last o frames with bin k turned by
// k/o turns per hop, and windowed by X[k] - (X[k-1] + X[k+1])/2 with the
// conjugate images of the end bins folded into their inner neighbours.
class NoiseModel {
public:
    NoiseModel(uint32_t seed, double s, int n, int overlap)
        : state_(seed), s_(s), bins_(n / 2 + 1), o_(overlap), sum_(static_cast<size_t>(bins_)),
          history_(static_cast<size_t>(overlap), std::vector<CD>(static_cast<size_t>(bins_))) {
        for (int d = 1; d <= 20; ++d) {
            const double a = double(d) / o_;
            taps_[d] = std::polar(std::sin(kPi * a) / (kPi * a) / o_, kPi * a);
        }
    }

    std::vector<CD> next() {
        const int b = bins_;
        std::vector<CD> x(static_cast<size_t>(b));
        for (int k = 0; k < b; ++k) {
            const uint32_t u1 = xorshift(state_);
            const uint32_t u2 = xorshift(u1);
            state_ = u2;
            x[k] = CD(u1 * s_ / 4294967296.0 - s_ / 2, u2 * s_ / 4294967296.0 - s_ / 2);
        }
        std::vector<CD>& slot = history_[static_cast<size_t>(slot_)];
        for (int k = 0; k < b; ++k) {
            sum_[k] = sum_[k] * std::polar(1.0, 2 * kPi * (k % o_) / o_) - slot[k];
            CD c = x[k] / double(o_);
            for (int d = 1; d <= 20; ++d) {
                if (k + d < b) c += std::conj(taps_[d]) * x[k + d];
                if (k - d >= 0) c += taps_[d] * x[k - d];
            }
            slot[k] = c;
            sum_[k] += c;
        }
        slot_ = (slot_ + 1) % o_;

        std::vector<CD> y(static_cast<size_t>(b));
        for (int k = 0; k < b; ++k)
            y[k] = sum_[k] - 0.5 * ((k > 0 ? sum_[k - 1] : 0.0) + (k + 1 < b ? sum_[k + 1] : 0.0));
        y[b - 2] -= 0.5 * std::conj(sum_[b - 1]);
        y[1] -= 0.5 * std::conj(sum_[0]);
        return y;
    }

private:
    uint32_t state_;
    double s_;
    int bins_, o_;
    int slot_ = 0;
    std::vector<CD> sum_;
    std::vector<std::vector<CD>> history_;
    CD taps_[21];  // by bin distance 1..20
};

// A running generator: size, overlap, amount, law and seed set at sample 0.
void configure(DspInstance& g, int32_t sizeIndex, int32_t overlapIndex, float amount, int32_t law, int32_t seed) {
    g.setInt("Run Mode", 1);
    g.setInt("FFT Size", sizeIndex);
    g.setInt("Overlap", overlapIndex);
    g.setFloat("Amount", amount);
    g.setInt("Amount Scale", law);
    g.setInt("Seed", seed);
}

double maxAbs(const ComplexBins& bins) {
    double m = 0;
    for (const Bin& b : bins) m = std::max(m, static_cast<double>(std::abs(b)));
    return m;
}

TEST(RndGen, ReferenceDrawsOfSeedOne) {
    // The model's generator itself: the first two draws from state 1.
    EXPECT_EQ(xorshift(1u), 270369u);
    EXPECT_EQ(xorshift(270369u), 67634689u);
}

struct ModelCase {
    int32_t sizeIndex, overlapIndex, law;
    float amount;
    double s;  // expected width of the draws
    int32_t seed;
};
std::ostream& operator<<(std::ostream& os, const ModelCase& c) {
    return os << "N " << (256 << c.sizeIndex) << " overlap " << (2 << c.overlapIndex) << " law " << c.law << " amount "
              << c.amount << " seed " << c.seed;
}

class RndGenModel : public ::testing::TestWithParam<ModelCase> {};

// The frames match the model from the first frame on, through the time the
// running sum is full and contributions start to leave it; the draw width
// shows both amount laws (fixed: amount * 0.08; compensated: amount * 0.004
// at N 2048, sqrt(2) more per halving of N).
TEST_P(RndGenModel, FramesFollowTheNoiseDefinition) {
    const ModelCase c = GetParam();
    const int n = 256 << c.sizeIndex, o = 2 << c.overlapIndex, hop = n / o;
    DspInstance g(pack(), "RndGen");
    configure(g, c.sizeIndex, c.overlapIndex, c.amount, c.law, c.seed);
    const int frames = 2 * o + 2;
    Timeline timeline(g);
    timeline.run(static_cast<int64_t>(hop) * frames - 1, {333, 1000});

    const auto outs = g.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), static_cast<size_t>(frames));
    NoiseModel model(static_cast<uint32_t>(c.seed), c.s, n, o);
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(timeline.timeOf(outs[f]), static_cast<int64_t>(f) * hop);
        const ComplexBins got = complexBinsOf(outs[f].bytes);
        ASSERT_EQ(got.size(), static_cast<size_t>(n / 2 + 1));
        const std::vector<CD> want = model.next();
        double worst = 0;
        for (size_t k = 0; k < got.size(); ++k)
            worst = std::max(worst, std::abs(CD(got[k].real(), got[k].imag()) - want[k]));
        EXPECT_LT(worst, 2e-6 * std::abs(c.s));
        EXPECT_GT(maxAbs(got), 0.01 * std::abs(c.s));  // not trivially silent
    }
}

INSTANTIATE_TEST_SUITE_P(Laws, RndGenModel,
                         ::testing::Values(ModelCase{0, 0, 1, 100.0f, 8.0, 1}, ModelCase{1, 1, 0, 100.0f, 0.8, 1},
                                           ModelCase{3, 2, 0, 100.0f, 0.4, 1},
                                           ModelCase{2, 2, 1, 2.5f, 0.2, -123456789},
                                           ModelCase{6, 1, 0, -40.0f, -40 * 0.004 / std::sqrt(8.0), 99}));

// Numeric subtlety guarded here (a rebuild of the module with bit equality,
// kept on purpose): the smoothing sums up to 41 taps in float, and its order
// decides the last bits of every bin; frames must stay the same from build to
// build and on every target. The statistical tests above are the independent
// truth; this one pins the exact arithmetic.
//
// The first frame in single precision, operation by operation: the draws
// (double, stored as float), the taps (the exact sines of their grid), the smoothing
// (centre tap, then per distance the product with the bin above and the one
// below added in turn) and the window on the summed neighbours,
// X[k] - 0.5*(X[k+1] + X[k-1]), with the end bins' conjugate shares.
std::vector<float> firstFrameInFloat(uint32_t seed, double s, int n, int o) {
    const int b = n / 2 + 1;
    std::vector<float> x(static_cast<size_t>(2 * b)), sum(x.size()), y(x.size());
    const double scale = s * 2.3283064365386963e-10, offset = s * 0.5;
    uint32_t state = seed;
    for (int k = 0; k < b; ++k) {
        const uint32_t u1 = xorshift(state), u2 = xorshift(u1);
        state = u2;
        x[2 * k] = static_cast<float>(u1 * scale - offset);
        x[2 * k + 1] = static_cast<float>(u2 * scale - offset);
    }
    const float r = 1.0f / static_cast<float>(o), step = r * 3.1415927f;
    // sin and cos of pi·d/o rounded to float from double precision, exactly
    // zero at whole half turns.
    auto gridSin = [](double halfTurns) {
        const double reduced = std::fmod(halfTurns, 2.0);
        if (reduced == 0.0 || reduced == 1.0) return 0.0f;
        return static_cast<float>(std::sin(reduced * 3.141592653589793));
    };
    float tr[20], ti[20], theta = step;
    for (int t = 0; t < 20; ++t) {
        const double halfTurns = static_cast<double>(t + 1) / o;
        const float w = gridSin(halfTurns) * r / theta;
        tr[t] = w * gridSin(halfTurns + 0.5);
        ti[t] = w * gridSin(halfTurns);
        theta += step;
    }
    for (int k = 0; k < b; ++k) {
        float cr = x[2 * k] * r, ci = x[2 * k + 1] * r;
        for (int t = 0; t < 20; ++t) {
            if (k + 1 + t < b) {  // conj(tap) times the bin above
                const float* v = &x[static_cast<size_t>(2 * (k + 1 + t))];
                cr += tr[t] * v[0] + ti[t] * v[1];
                ci += tr[t] * v[1] - ti[t] * v[0];
            }
            if (k - 1 - t >= 0) {  // tap times the bin below
                const float* v = &x[static_cast<size_t>(2 * (k - 1 - t))];
                cr += tr[t] * v[0] - ti[t] * v[1];
                ci += tr[t] * v[1] + ti[t] * v[0];
            }
        }
        sum[2 * k] = 0.0f + cr;  // the empty running sum takes the contribution
        sum[2 * k + 1] = 0.0f + ci;
    }
    for (int k = 0; k < b - 1; ++k)
        for (int c = 0; c < 2; ++c) {
            const float below = k > 0 ? sum[2 * (k - 1) + c] : 0.0f;
            y[2 * k + c] = sum[2 * k + c] - 0.5f * (sum[2 * (k + 1) + c] + below);
        }
    for (int c = 0; c < 2; ++c) y[2 * (b - 1) + c] = sum[2 * (b - 1) + c] - 0.5f * sum[2 * (b - 2) + c];
    y[2 * (b - 2)] += -0.5f * sum[2 * (b - 1)];
    y[2 * (b - 2) + 1] += 0.5f * sum[2 * (b - 1) + 1];
    y[2] += -0.5f * sum[0];
    y[3] += 0.5f * sum[1];
    return y;
}

// The first frame of every overlap, bit for bit.
TEST(RndGen, FirstFrameMatchesTheSinglePrecisionDefinitionExactly) {
    for (int32_t overlapIndex = 0; overlapIndex <= 2; ++overlapIndex) {
        SCOPED_TRACE(overlapIndex);
        DspInstance g(pack(), "RndGen");
        configure(g, 1, overlapIndex, 100.0f, 1, 1);  // N 512, s = 8
        g.run(1);
        const auto outs = g.records(HostRecord::Output, "Spectrum Out");
        ASSERT_EQ(outs.size(), 1u);
        const ComplexBins got = complexBinsOf(outs[0].bytes);
        const std::vector<float> want = firstFrameInFloat(1u, 8.0, 512, 2 << overlapIndex);
        ASSERT_EQ(got.size() * 2, want.size());
        int differing = 0;
        for (size_t k = 0; k < got.size(); ++k)
            if (got[k].real() != want[2 * k] || got[k].imag() != want[2 * k + 1]) ++differing;
        EXPECT_EQ(differing, 0);
    }
}

std::vector<std::vector<uint8_t>> framesOf(int32_t seed, int frames, int32_t sizeIndex = 1, int32_t overlapIndex = 1) {
    DspInstance g(pack(), "RndGen");
    configure(g, sizeIndex, overlapIndex, 10.0f, 0, seed);
    const int hop = (256 << sizeIndex) / (2 << overlapIndex);
    g.run(hop * frames - 1);
    std::vector<std::vector<uint8_t>> out;
    for (auto& r : g.records(HostRecord::Output, "Spectrum Out")) out.push_back(r.bytes);
    return out;
}

TEST(RndGen, SameSeedSameFramesOtherSeedOtherFrames) {
    const auto a = framesOf(42, 12);
    const auto b = framesOf(42, 12);
    const auto c = framesOf(43, 12);
    ASSERT_EQ(a.size(), 12u);
    ASSERT_EQ(c.size(), 12u);
    EXPECT_EQ(a, b);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NE(a[i], c[i]) << "frame " << i;
}

// Re-sending the seed restarts the draws. The running sum still holds the
// last `overlap` contributions, and once they have left it (removed exactly)
// the frames are those of a fresh generator with that seed.
TEST(RndGen, ReseedRestartsTheSequence) {
    const int o = 4, hop = 128;  // N 512
    const auto fresh = framesOf(7, 3 * o, 1, 1);
    DspInstance g(pack(), "RndGen");
    configure(g, 1, 1, 10.0f, 0, 12345);
    g.run(hop * 5);              // five frames of another seed
    g.setInt("Seed", 7);           // at a hop boundary
    g.run(hop * 3 * o - 1);
    const auto outs = g.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), static_cast<size_t>(5 + 3 * o));
    for (int f = o; f < 3 * o; ++f) {
        const ComplexBins want = complexBinsOf(fresh[static_cast<size_t>(f)]);
        const ComplexBins got = complexBinsOf(outs[static_cast<size_t>(5 + f)].bytes);
        double worst = 0;
        for (size_t k = 0; k < got.size(); ++k) worst = std::max(worst, static_cast<double>(std::abs(got[k] - want[k])));
        EXPECT_LT(worst, 1e-6) << "frame " << f;
    }
}

struct RemovalCase {
    int32_t sizeIndex, overlapIndex;
};
std::ostream& operator<<(std::ostream& os, const RemovalCase& c) {
    return os << "N " << (256 << c.sizeIndex) << " overlap " << (2 << c.overlapIndex);
}
class RndGenRemoval : public ::testing::TestWithParam<RemovalCase> {};

// After the noise is turned off, the running sum must empty once the last
// contributions leave it: every bin, the top ones included, goes back to
// rounding noise instead of keeping a residue that builds up over time.
TEST_P(RndGenRemoval, SilenceEmptiesTheRunningSum) {
    const RemovalCase c = GetParam();
    const int n = 256 << c.sizeIndex, o = 2 << c.overlapIndex, hop = n / o;
    DspInstance g(pack(), "RndGen");
    configure(g, c.sizeIndex, c.overlapIndex, 100.0f, 1, 2024);  // s = 8
    Timeline timeline(g);
    timeline.run(int64_t(hop) * 3 * o, {4096});
    g.setFloat("Amount", 0.0f);  // at a hop boundary: from this frame on, draws are 0
    timeline.run(int64_t(hop) * (o + 2) - 1, {4096});
    const auto outs = g.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), static_cast<size_t>(3 * o + o + 2));
    EXPECT_GT(maxAbs(complexBinsOf(outs[static_cast<size_t>(3 * o - 1)].bytes)), 1.0);
    for (size_t f = static_cast<size_t>(3 * o + o); f < outs.size(); ++f) {
        const ComplexBins bins = complexBinsOf(outs[f].bytes);
        EXPECT_LT(maxAbs(bins), 1e-4) << "frame " << f;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RndGenRemoval,
                         ::testing::Values(RemovalCase{6, 2}, RemovalCase{6, 1}, RemovalCase{5, 0}, RemovalCase{0, 2}));

// Run mode 0 sends nothing but keeps the hop grid running: switching it on in
// mid-hop sends the next frame at the grid's next hop end.
TEST(RndGen, RunModeKeepsTheHopGrid) {
    DspInstance g(pack(), "RndGen");
    configure(g, 2, 1, 10.0f, 0, 5);  // N 1024, hop 256
    g.setInt("Run Mode", 0);
    Timeline timeline(g);
    timeline.run(1000);
    EXPECT_TRUE(g.records(HostRecord::Output, "Spectrum Out").empty());
    g.setInt("Run Mode", 1, 0);
    timeline.run(100);
    g.setInt("Run Mode", 7, 50);  // any value other than 1 stops the frames
    timeline.run(1000);
    const auto outs = g.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), 1u);
    EXPECT_EQ(timeline.timeOf(outs[0]), 1024);
}

// Nothing is sent, not even an empty frame, until size and overlap are both
// known; the first frame leaves at the event that completes the pair.
TEST(RndGen, NothingUntilSizeAndOverlapAreKnown) {
    standin::DspOptions options;
    options.sendDefaults = false;
    DspInstance g(pack(), "RndGen", options);
    g.setInt("Run Mode", 1);
    g.setFloat("Amount", 10.0f);
    Timeline timeline(g);
    timeline.run(500);
    g.setInt("FFT Size", 2, 20);
    timeline.run(3000);
    EXPECT_TRUE(g.records(HostRecord::Output, "Spectrum Out").empty());
    g.setInt("Overlap", 1, 30);
    timeline.run(600);
    const auto outs = g.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(outs.size(), 3u);
    for (size_t i = 0; i < outs.size(); ++i) {
        EXPECT_EQ(timeline.timeOf(outs[i]), 3530 + static_cast<int64_t>(i) * 256);
        EXPECT_EQ(outs[i].bytes.size(), 4104u);
    }
}

// Resynthesised through FFT2Audio, the noise under the size-compensated law
// has the same RMS for every frame size (within 1 %): about 0.0369 * amount.
// It is steady: its level does not pulse with the hop (the RMS at each eighth
// of the hop, over many hops, stays within 5 % of the whole).
TEST(RndGen, ResynthesisedNoiseLevelIsTheSameForEverySize) {
    const float amount = 10.0f;
    std::vector<double> levels;
    for (int32_t sizeIndex = 0; sizeIndex <= 6; ++sizeIndex) {
        SCOPED_TRACE(sizeIndex);
        const int n = 256 << sizeIndex, hop = n / 4;
        standin::Patch patch(pack());
        const int32_t gen = patch.add("RndGen");
        const int32_t out = patch.add("FFT2Audio");
        patch.connect(gen, "Spectrum Out", out, "Spectrum In");
        configure(patch.object(gen), sizeIndex, 1, amount, 0, 31337);
        // Warm up for two blocks of N, then measure.
        const int32_t block = 512;
        const int64_t warmup = 2 * n, measured = 1 << 17;
        double sumSquares = 0;
        double bucketSquares[8] = {};
        for (int64_t t = 0; t < warmup + measured; t += block) {
            patch.run(block);
            if (t < warmup) continue;
            const float* y = patch.audio(out, "Audio Out");
            for (int32_t i = 0; i < block; ++i) {
                const double e = double(y[i]) * y[i];
                sumSquares += e;
                bucketSquares[(t + i) % hop * 8 / hop] += e;
            }
        }
        const double rms = std::sqrt(sumSquares / measured);
        EXPECT_NEAR(rms, 0.0369 * amount, 0.03 * 0.0369 * amount);
        for (double b : bucketSquares) EXPECT_NEAR(std::sqrt(b / (measured / 8)) / rms, 1.0, 0.05);
        levels.push_back(rms);
    }
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    EXPECT_LT(*high / *low, 1.01);
}

// Bad values on RndGen's size, overlap and amount pins change nothing: the
// frames are byte for byte those of a twin that never saw them.
TEST(RndGenBadInput, KeepsItsStateThroughBadValues) {
    const std::vector<int32_t> kBadLists = {-1, 3, 7, 1 << 30, std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::max()};
    const float kBadFloats[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()};
    DspInstance twin(pack(), "RndGen"), g(pack(), "RndGen");
    for (DspInstance* m : {&twin, &g}) {
        m->setInt("Run Mode", 1);
        m->setInt("Seed", 99);
        m->setInt("FFT Size", 1);
        m->setInt("Overlap", 1);
        m->setFloat("Amount", 10.0f);
    }
    std::mt19937 rng(5);
    for (int block = 0; block < 40; ++block) {
        const int32_t at = static_cast<int32_t>(rng() % 100);
        const int32_t badSize = kBadLists[rng() % kBadLists.size()];
        g.setInt("FFT Size", badSize == 3 ? 7 : badSize, at);  // 3 is a valid size
        g.setInt("Overlap", kBadLists[rng() % kBadLists.size()], at);
        g.setFloat("Amount", kBadFloats[rng() % 3], at);  // NaN and the infinities
        twin.run(100);
        g.run(100);
    }
    const auto want = twin.records(HostRecord::Output, "Spectrum Out"), got = g.records(HostRecord::Output, "Spectrum Out");
    ASSERT_EQ(want.size(), 32u);  // every 128 samples in 4000
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].blockPosition, want[i].blockPosition);
        EXPECT_EQ(got[i].bytes, want[i].bytes) << "frame " << i;
    }
}

}  // namespace

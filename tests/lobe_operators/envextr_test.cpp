// EnvExtr through the stand-in host: the envelope over lobe tops with its
// dips at missing harmonics, against a literal walk over the lobes on frames
// of every size (bit for bit on the core's own lobe cut and level tables, and
// within rounding against a walk from first principles that shares nothing
// with the module), and the flattened frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "spectral/core/level_tables.h"
#include "spectral/core/peak_lobes.h"
#include "tests/common/frame_rig.h"
#if defined(QSM_PE_LOADER)
#include "host/pe/windows_build.h"
#endif

using namespace frame_rig;
using standin::DspInstance;

namespace {

// The walk told lobe by lobe, rescanning the lobes from the cursor for every
// anchor (quadratic in the lobes, which is fine for a test): the envelope's
// magnitudes, bins 0..bins-1.
std::vector<float> referenceEnvelope(const std::vector<float>& magnitude) {
    const int32_t bins = static_cast<int32_t>(magnitude.size());
    auto lobes = std::make_unique<PeakLobes>();
    segmentLobes(magnitude.data(), bins, *lobes);
    std::vector<float> env(static_cast<size_t>(bins), 0.0f);
    if (lobes->count == 0) return env;
    int32_t k0 = bins;
    double best = 0.0;
    for (int32_t k = 4; k < bins / 2; ++k) {
        const double v = double(magnitude[size_t(k)]) * magnitude[size_t(2 * k)];
        if (v > best) {
            best = v;
            k0 = k;
        }
    }
    std::vector<float> pos(static_cast<size_t>(lobes->count));
    for (int32_t l = 0; l < lobes->count; ++l) pos[size_t(l)] = levelToPosition(magnitude[size_t(lobes->lobePeak[l])]);
    const int32_t last = bins - 1;
    int32_t c = 0, cursor = 0;
    float p = levelToPosition(magnitude[0]);
    for (;;) {
        int32_t a = -1, remembered = -1, l = cursor;
        float v = 0.0f;
        for (; l < lobes->count && lobes->lobePeak[l] <= c + k0; ++l) {
            if (pos[size_t(l)] >= p) {
                a = lobes->lobePeak[l];
                v = pos[size_t(l)];
                cursor = l + 1;
                break;
            }
            if (remembered < 0 || pos[size_t(l)] > pos[size_t(remembered)]) remembered = l;
        }
        if (a < 0) {
            if (remembered >= 0) {
                a = lobes->lobePeak[remembered];
                v = pos[size_t(remembered)];
                cursor = remembered + 1;
            } else if (l < lobes->count) {
                a = c + k0 / 2;
                v = 0.0f;
            } else {
                a = last;
                v = levelToPosition(magnitude[size_t(last)]);
            }
        }
        const float step = (v - p) / static_cast<float>(a - c + 1);
        float q = p;
        for (int32_t b = c; b <= a; ++b) {
            q += step;
            env[size_t(b)] = positionToLevel(std::min(std::max(q, 0.0f), 2.0f));
        }
        c = a + 1;
        p = v;
        if (a >= last) break;
    }
    return env;
}

// The same walk from first principles, sharing nothing with the module: the
// lobe tops by the cut rules written out here (a lobe rises from the bin
// above its left neighbour, tops at its first highest bin, falls, and ends at
// a valley, a zero bin or the last bin) and the 70 dB position scale from its
// formula in double, p = 1 + log10(x) * 2/7, linear p = x * 1000/7 below
// -60 dB, both ends clamped to 0..2.
std::vector<int32_t> independentLobeTops(const std::vector<float>& v) {
    std::vector<int32_t> tops;
    const int32_t last = static_cast<int32_t>(v.size()) - 1;
    enum { Outside, Rising, Falling } state = Outside;
    float prev = 0.0f;
    int32_t top = -1;
    for (int32_t k = 0; k <= last; ++k) {
        const float x = v[size_t(k)];
        if (state == Outside) {
            if (x > prev) {
                top = k;
                if (k == last)
                    tops.push_back(k);
                else
                    state = Rising;
            }
        } else if (x == 0.0f) {
            tops.push_back(top);
            state = Outside;
        } else if (k == last) {
            if (state == Rising && x > v[size_t(top)]) top = k;
            tops.push_back(top);
        } else if (state == Rising) {
            if (x < prev)
                state = Falling;
            else if (x > v[size_t(top)])
                top = k;
        } else if (x > prev) {
            tops.push_back(top);
            top = k;
            state = Rising;
        }
        prev = x;
    }
    return tops;
}
double positionOf(double x) {
    x = std::min(std::max(x, 0.0), 2.0);
    return x < 0.001 ? x * 1000.0 / 7.0 : 1.0 + std::log10(x) * 2.0 / 7.0;
}
double levelOf(double p) {
    p = std::min(std::max(p, 0.0), 2.0);
    return p < 1.0 / 7.0 ? p * 7.0 / 1000.0 : std::pow(10.0, (p - 1.0) * 3.5);
}
std::vector<double> independentEnvelope(const std::vector<float>& magnitude) {
    const int32_t bins = static_cast<int32_t>(magnitude.size());
    const std::vector<int32_t> tops = independentLobeTops(magnitude);
    const int32_t count = static_cast<int32_t>(tops.size());
    std::vector<double> env(static_cast<size_t>(bins), 0.0);
    if (count == 0) return env;
    int32_t k0 = bins;
    double best = 0.0;
    for (int32_t k = 4; k < bins / 2; ++k) {
        const double v = double(magnitude[size_t(k)]) * magnitude[size_t(2 * k)];
        if (v > best) {
            best = v;
            k0 = k;
        }
    }
    const int32_t last = bins - 1;
    int32_t c = 0, cursor = 0;
    double p = positionOf(magnitude[0]);
    for (;;) {
        int32_t a = -1, remembered = -1, l = cursor;
        double v = 0.0;
        for (; l < count && tops[size_t(l)] <= c + k0; ++l) {
            const double pl = positionOf(magnitude[size_t(tops[size_t(l)])]);
            if (pl >= p) {
                a = tops[size_t(l)];
                v = pl;
                cursor = l + 1;
                break;
            }
            if (remembered < 0 || pl > positionOf(magnitude[size_t(tops[size_t(remembered)])])) remembered = l;
        }
        if (a < 0) {
            if (remembered >= 0) {
                a = tops[size_t(remembered)];
                v = positionOf(magnitude[size_t(a)]);
                cursor = remembered + 1;
            } else if (l < count) {
                a = c + k0 / 2;
                v = 0.0;
            } else {
                a = last;
                v = positionOf(magnitude[size_t(last)]);
            }
        }
        for (int32_t b = c; b <= a; ++b) env[size_t(b)] = levelOf(p + (v - p) * double(b - c + 1) / double(a - c + 1));
        c = a + 1;
        p = v;
        if (a >= last) break;
    }
    return env;
}

// A frame with real magnitudes.
Bins realFrame(const std::vector<float>& magnitude) {
    Bins f(2 * magnitude.size(), 0.0f);
    for (size_t k = 0; k < magnitude.size(); ++k) f[2 * k] = magnitude[k];
    return f;
}

struct Output {
    Bins envelope, flattened;
};
Output extract(DspInstance& m, const Bins& frame) {
    Output o;
    for (const auto& r : sendFrame(m, "Spectrum In", frameBytes(frame), 1, 16)) {
        if (r.pinIndex == m.pin("Envelope Out")) o.envelope = binsOf(r.bytes);
        if (r.pinIndex == m.pin("Flattened Out")) o.flattened = binsOf(r.bytes);
    }
    return o;
}

std::vector<float> realParts(const Bins& frame) {
    std::vector<float> re(frame.size() / 2);
    for (size_t k = 0; k < re.size(); ++k) {
        re[k] = frame[2 * k];
        EXPECT_EQ(frame[2 * k + 1], 0.0f) << "bin " << k;
    }
    return re;
}

// Harmonics of equal level on the given bins of N = 1024, nothing else.
std::vector<float> harmonics(const std::vector<int>& at, float level = 0.5f) {
    std::vector<float> m(513, 0.0f);
    for (int k : at) m[size_t(k)] = level;
    return m;
}

// Harmonics at 20, 40, 60: the spacing is 20; the envelope rises from bin
// 0's silence to bin 20, runs level through 60, then falls towards the last
// bin's silence. With 80 missing from 20, 40, 60, 100 it falls to silence
// half a spacing past 60 (bin 71), stays silent to 82 and rises again to
// 100. With only 20 and 60 no spacing is found and it runs level between.
TEST(EnvExtr, EnvelopeFollowsHarmonicsAndDipsAtMissingOnes) {
    DspInstance m(pack(), "EnvExtr");
    const float level = 0.5f;
    {
        const auto env = realParts(extract(m, realFrame(harmonics({20, 40, 60}))).envelope);
        for (int k = 20; k <= 60; ++k) EXPECT_NEAR(env[size_t(k)], level, 1e-4) << "bin " << k;
        for (int k = 1; k < 20; ++k) EXPECT_LT(env[size_t(k - 1)], env[size_t(k)]) << "bin " << k;
        for (int k = 61; k < 512; ++k) EXPECT_GT(env[size_t(k - 1)], env[size_t(k)]) << "bin " << k;
        EXPECT_NEAR(env[512], 0.0f, 1e-6);
    }
    {
        const auto env = realParts(extract(m, realFrame(harmonics({20, 40, 60, 100}))).envelope);
        EXPECT_NEAR(env[60], level, 1e-4);
        EXPECT_GT(env[70], 0.0f);
        // Silent from 71 (the ramp down lands on position 0 to within its
        // float steps) to 82.
        for (int k = 71; k <= 82; ++k) EXPECT_NEAR(env[size_t(k)], 0.0f, 1e-8) << "bin " << k;
        for (int k = 72; k <= 82; ++k) EXPECT_EQ(env[size_t(k)], 0.0f) << "bin " << k;
        for (int k = 84; k <= 100; ++k) EXPECT_LT(env[size_t(k - 1)], env[size_t(k)]) << "bin " << k;
        EXPECT_NEAR(env[100], level, 1e-4);
    }
    {
        const auto env = realParts(extract(m, realFrame(harmonics({20, 60}))).envelope);
        for (int k = 20; k <= 60; ++k) EXPECT_NEAR(env[size_t(k)], level, 1e-4) << "bin " << k;
    }
}

// The DLL builds its level tables at load with the Windows build's float
// maths (log10 through the C runtime's double log10, pow by mingw-w64's own
// powf), which rounds some entries differently in the last bit from this
// program's tables (glibc's log10f and powf); an envelope value
// interpolated from them may then differ from the walk's by up to 3 units in
// the last place (1.9e-7 relative seen). The Linux build must match bit for
// bit; the DLL, within 4 units in the last place (2^-21 relative).
constexpr double kDllRelativeBound = 1.0 / (1 << 21);
bool loadedTheDll() {
#if defined(QSM_PE_LOADER)
    return pe::isWindowsLibrary(pack().path());
#else
    return false;
#endif
}

// The walk tests' frames at FFT size n (seeded by n): sparse harmonic series
// with random levels and gaps, noise, and a falling comb of one-bin lobes
// with no spacing.
std::vector<std::vector<float>> walkFrames(int n) {
    const int bins = n / 2 + 1;
    std::mt19937 rng(static_cast<uint32_t>(n));
    std::vector<std::vector<float>> frames;
    for (int t = 0; t < 4; ++t) {
        std::vector<float> m(size_t(bins), 0.0f);
        const int f0 = 3 + static_cast<int>(rng() % 40);
        std::uniform_real_distribution<float> level(0.0f, 1.0f);
        for (int k = f0; k < bins; k += f0)
            if (rng() % 4) {
                m[size_t(k)] = level(rng);
                if (k + 1 < bins) m[size_t(k + 1)] = 0.3f * m[size_t(k)];
                m[size_t(k - 1)] = 0.5f * m[size_t(k)];
            }
        m[0] = level(rng) * 0.01f;
        frames.push_back(m);
    }
    std::vector<float> noise(static_cast<size_t>(bins));
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float& v : noise) v = u(rng);
    frames.push_back(noise);
    std::vector<float> comb(size_t(bins), 0.0f);
    for (int k = 1; k < bins; k += 2) comb[size_t(k)] = 1.0f - float(k) / float(bins);
    frames.push_back(comb);
    return frames;
}

// Against the literal walk, bit for bit (the DLL within its bound), on the
// walk frames (the comb: every lobe near, every anchor the highest of all the
// lobes left, the case a rescanning walk pays for quadratically), on every
// frame size.
TEST(EnvExtr, MatchesTheLiteralWalk) {
    for (int n = 256; n <= 16384; n *= 2) {
        SCOPED_TRACE("N " + std::to_string(n) + " seed " + std::to_string(n));
        const std::vector<std::vector<float>> frames = walkFrames(n);
        DspInstance m(pack(), "EnvExtr");
        for (size_t f = 0; f < frames.size(); ++f) {
            const auto env = realParts(extract(m, realFrame(frames[f])).envelope);
            const auto ref = referenceEnvelope(frames[f]);
            if (!loadedTheDll()) {
                EXPECT_EQ(env, ref) << "frame " << f;
                continue;
            }
            ASSERT_EQ(env.size(), ref.size());
            for (size_t k = 0; k < ref.size(); ++k)
                ASSERT_LE(std::fabs(double(env[k]) - ref[k]), kDllRelativeBound * std::fabs(ref[k]))
                    << "frame " << f << " bin " << k << ": " << env[k] << " against " << ref[k];
        }
    }
}

// Against the walk from first principles (independentEnvelope), within the
// rounding of the module's float level tables and float ramps (a ramp over a
// thousand bins drifts by about 5e-4 of its level; a lobe anchored wrongly
// would be off by far more): the literal walk's frames and flat-topped lobes,
// on every frame size.
TEST(EnvExtr, MatchesTheWalkFromFirstPrinciples) {
    for (int n = 256; n <= 16384; n *= 2) {
        const int bins = n / 2 + 1;
        SCOPED_TRACE("N " + std::to_string(n) + " seed " + std::to_string(n));
        std::vector<std::vector<float>> frames = walkFrames(n);

        // Flat-topped lobes: a lobe tops at the first of its equal highest bins.
        std::vector<float> flat(size_t(bins), 0.0f);
        for (int k = 7; k + 2 < bins; k += 11) flat[size_t(k)] = flat[size_t(k + 1)] = 0.2f + 0.5f * float(k % 3);
        frames.push_back(flat);
        DspInstance m(pack(), "EnvExtr");
        for (size_t f = 0; f < frames.size(); ++f) {
            const auto env = realParts(extract(m, realFrame(frames[f])).envelope);
            const auto expected = independentEnvelope(frames[f]);
            ASSERT_EQ(env.size(), expected.size());
            for (size_t k = 0; k < env.size(); ++k)
                ASSERT_NEAR(env[k], expected[k], 2e-3 * expected[k] + 1e-7) << "frame " << f << " bin " << k;
        }
    }
}

// Each frame rewrites the whole envelope, also when its only lobe tops out
// on the last bin.
TEST(EnvExtr, ALobeOnTheLastBinStillDrawsTheEnvelope) {
    DspInstance m(pack(), "EnvExtr");
    extract(m, realFrame(harmonics({20, 40, 60})));
    std::vector<float> rising(513, 0.0f);
    rising[510] = 0.1f;
    rising[511] = 0.2f;
    rising[512] = 0.4f;
    const auto env = realParts(extract(m, realFrame(rising)).envelope);
    EXPECT_EQ(env, referenceEnvelope(rising));
    EXPECT_NEAR(env[512], 0.4f, 1e-4);
    EXPECT_LT(env[40], 0.4f);
    EXPECT_LT(env[40], env[300]);  // a ramp on the position scale, not the old harmonics
}

// The flattened frame: every lobe divided by the envelope at its top (so its
// top comes out at 1), each lobe whole, including the valley bin that closes
// it; bins outside the lobes zero; a lobe whose top is under 5e-5 copied as
// it is. Sent only while flattening is on.
TEST(EnvExtr, FlattensLobeByLobe) {
    DspInstance m(pack(), "EnvExtr");
    EXPECT_TRUE(extract(m, realFrame(harmonics({20, 40}))).flattened.empty());
    m.setBool("Flatten", true);
    std::vector<float> mag(513, 0.0f);
    // Lobes [19..21] top 20, [22..23] top 23 (bin 22 rises after the valley
    // at 21), [40..41] top 40, and a faint one at 100.
    const float shape[] = {0.2f, 0.8f, 0.1f, 0.3f, 0.6f};
    for (int i = 0; i < 5; ++i) mag[size_t(19 + i)] = shape[i];
    mag[40] = 0.4f;
    mag[41] = 0.1f;
    mag[100] = 4e-5f;
    Bins frame = realFrame(mag);
    frame[2 * 41 + 1] = 0.05f;  // a complex bin keeps its phase
    const Output o = extract(m, frame);
    ASSERT_EQ(o.flattened.size(), frame.size());
    const auto env = o.envelope;
    for (int k : {19, 20, 21}) EXPECT_NEAR(o.flattened[2 * k], frame[2 * k] / env[2 * 20], 1e-6) << "bin " << k;
    for (int k : {22, 23}) EXPECT_NEAR(o.flattened[2 * k], frame[2 * k] / env[2 * 23], 1e-6) << "bin " << k;
    EXPECT_NEAR(o.flattened[2 * 20], 1.0f, 2e-4);
    EXPECT_NEAR(o.flattened[2 * 41 + 1], 0.05f / env[2 * 40], 1e-6);
    EXPECT_EQ(o.flattened[2 * 100], 4e-5f);
    for (int k = 0; k < 513; ++k) {
        if ((k >= 19 && k <= 23) || k == 40 || k == 41 || k == 100) continue;
        EXPECT_EQ(o.flattened[2 * k], 0.0f) << "bin " << k;
        EXPECT_EQ(o.flattened[2 * k + 1], 0.0f) << "bin " << k;
    }
    // An all-zero frame: both outputs zero.
    const Output z = extract(m, zeroBins(1024));
    EXPECT_EQ(z.envelope, zeroBins(1024));
    EXPECT_EQ(z.flattened, zeroBins(1024));
}

}  // namespace

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugin_framework/dsp/module_registration.h"
#include "spectral/core/frame_buffer.h"
#include "spectral/core/frame_format.h"
#include "spectral/core/frame_pins.h"
#include "spectral/core/level_tables.h"
#include "spectral/core/peak_lobes.h"

// EnvExtr: the spectral envelope of each frame, a magnitude curve drawn in
// straight lines on the display-position scale (logarithmic, level_tables.h)
// through the tops of the frame's peak lobes, sent as a frame with the
// magnitudes in the real parts. Optionally also the frame flattened by it:
// each lobe divided by the envelope at its top, everything outside the lobes
// zero.
//
// The walk from bin 0 to the last bin takes its next anchor among the lobes
// "near" the current bin (top within one harmonic spacing k0): the first near
// lobe at least as high as the current point at once, otherwise the highest
// near lobe; with no near lobe before a far one it falls to silence half a
// spacing on. k0 is the k in 4 .. bins/2 - 1 with the largest product of the
// magnitudes at k and 2k (none above 0: every lobe counts as near). So the
// envelope follows rising tops, jumps over weaker lobes within a spacing to
// the strongest of them, and dips to silence in a gap wider than the spacing
// (a missing harmonic).
//
// Real-time contract: magnitudes, lobes, the envelope and the flattened frame
// are fixed arrays inside the object. The anchors come from a range-maximum
// tree over the lobe tops (rebuilt per frame, 32768 nodes), each in O(log
// lobes) steps however the lobes lie, where rescanning the lobes for every
// anchor would grow with the square of their count; one table lookup pair
// per envelope bin. Output pins reallocate only when the frame size changes.
namespace {

// The first index of the largest value over [from, to), and the first index in
// [from, to) whose value reaches a threshold, over a fixed array of values.
// A NaN counts as the lowest value.
class RangeMaxTree {
public:
    static constexpr int32_t LEAVES = 16384;  // a power of two above MAX_FRAME_BINS

    // Takes values[0..count-1].
    void build(const float* values, int32_t count) {
        for (int32_t i = 0; i < LEAVES; ++i) node_[LEAVES + i] = i < count && !std::isnan(values[i]) ? values[i] : LOW;
        for (int32_t i = LEAVES - 1; i >= 1; --i) node_[i] = std::max(node_[2 * i], node_[2 * i + 1]);
    }

    // The first index in [from, to) with a value >= threshold, or -1.
    int32_t firstAtLeast(int32_t from, int32_t to, float threshold) const {
        if (from >= to) return -1;
        return descend(1, 0, LEAVES, from, to, threshold);
    }

    // The first index of the largest value in [from, to) (from < to).
    int32_t firstMax(int32_t from, int32_t to) const {
        float best = LOW;
        int32_t lo = from + LEAVES, hi = to + LEAVES;
        while (lo < hi) {
            if (lo & 1) best = std::max(best, node_[lo++]);
            if (hi & 1) best = std::max(best, node_[--hi]);
            lo >>= 1;
            hi >>= 1;
        }
        return firstAtLeast(from, to, best);
    }

private:
    static constexpr float LOW = -1.0f;  // below every display position

    int32_t descend(int32_t node, int32_t lo, int32_t hi, int32_t from, int32_t to, float threshold) const {
        if (hi <= from || to <= lo || !(node_[node] >= threshold)) return -1;
        if (hi - lo == 1) return lo;
        const int32_t mid = (lo + hi) / 2;
        const int32_t left = descend(2 * node, lo, mid, from, to, threshold);
        return left >= 0 ? left : descend(2 * node + 1, mid, hi, from, to, threshold);
    }

    float node_[2 * LEAVES];
};

class EnvExtr final : public MpBase {
public:
    EnvExtr() {
        registerPin(0, &spectrumIn);
        registerPin(1, &flattenOn);
        registerPin(2, &envelopeOut);
        registerPin(3, &flattenedOut);
        std::fill(std::begin(magnitude), std::end(magnitude), 0.0f);
        std::fill(std::begin(topPosition), std::end(topPosition), 0.0f);
        std::fill(std::begin(envelope), std::end(envelope), 0.0f);
        std::fill(std::begin(flattened), std::end(flattened), 0.0f);
        tree.build(topPosition, 0);
    }

    void onPinsChanged() override {
        if (flattenOn.updated) flatten = flattenOn.value;
        if (!spectrumIn.updated) return;
        const SpectrumFrameView frame = viewFrame(spectrumIn);
        if (!frame.isValid()) return;
        extractEnvelope(frame);
        const int32_t size = spectrumIn.value.byteCount();
        sendFrame(envelopeOut, envelope, size);
        if (flatten) sendFrame(flattenedOut, flattened, size);
    }

private:
    void extractEnvelope(const SpectrumFrameView& frame) {
        const int32_t bins = frame.bins();
        for (int32_t i = 0; i < bins; ++i) magnitude[i] = std::hypot(frame.re(i), frame.im(i));
        segmentLobes(magnitude, bins, lobes);
        if (lobes.count == 0) {
            std::fill(envelope, envelope + 2 * bins, 0.0f);
            std::fill(flattened, flattened + 2 * bins, 0.0f);
            return;
        }
        walkEnvelope(bins, harmonicSpacing(bins));
        if (flatten) flattenLobes(frame, bins);
    }

    // The k in 4 .. bins/2 - 1 with the largest magnitude product at k and
    // 2k (the first of equal ones); bins when no product is above 0.
    int32_t harmonicSpacing(int32_t bins) const {
        int32_t best = bins;
        double bestProduct = 0.0;
        for (int32_t k = 4; k < bins / 2; ++k) {
            const double v = static_cast<double>(magnitude[k]) * magnitude[2 * k];
            if (v > bestProduct) {
                bestProduct = v;
                best = k;
            }
        }
        return best;
    }

    // The real parts of envelope[0..bins-1], anchor to anchor.
    void walkEnvelope(int32_t bins, int32_t k0) {
        const int32_t lastBin = bins - 1;
        const int32_t count = lobes.count;
        for (int32_t l = 0; l < count; ++l) topPosition[l] = levelToPosition(magnitude[lobes.lobePeak[l]]);
        tree.build(topPosition, count);

        int32_t c = 0;
        float p = levelToPosition(magnitude[0]);
        int32_t cursor = 0;
        int32_t nearEnd = 0;  // first lobe at or after the cursor that is not near c
        for (;;) {
            // The near lobes are [cursor, nearEnd): tops ascend, and c only
            // grows, so the end only moves forward.
            const int64_t reach = static_cast<int64_t>(c) + k0;
            if (nearEnd < cursor) nearEnd = cursor;
            while (nearEnd < count && lobes.lobePeak[nearEnd] <= reach) ++nearEnd;

            int32_t a;
            float v;
            int32_t chosen = tree.firstAtLeast(cursor, nearEnd, p);
            if (chosen < 0 && cursor < nearEnd) chosen = tree.firstMax(cursor, nearEnd);
            if (chosen >= 0) {
                a = lobes.lobePeak[chosen];
                v = topPosition[chosen];
                cursor = chosen + 1;
            } else if (nearEnd < count) {
                a = c + k0 / 2;  // a far lobe and none near: silence half a spacing on
                v = 0.0f;
            } else {
                a = lastBin;
                v = levelToPosition(magnitude[lastBin]);
            }

            const float step = (v - p) / static_cast<float>(a - c + 1);
            float q = p;
            for (int32_t b = c; b <= a; ++b) {
                q += step;
                envelope[2 * b] = positionToLevel(std::min(std::max(q, 0.0f), 2.0f));
            }
            c = a + 1;
            p = v;
            if (a >= lastBin) break;
        }
    }

    // Each lobe divided by the envelope at its top; every bin outside the
    // lobes zero.
    void flattenLobes(const SpectrumFrameView& frame, int32_t bins) {
        int32_t next = 0;  // first bin after the previous lobe
        for (int32_t l = 0; l < lobes.count; ++l) {
            const int32_t s = lobes.lobeStart[l], t = lobes.lobePeak[l], e = lobes.lobeEnd[l];
            std::fill(flattened + 2 * next, flattened + 2 * s, 0.0f);
            const float level = envelope[2 * t];
            const float g = level == 0.0f || static_cast<double>(magnitude[t]) < 5e-5 ? 1.0f : 1.0f / level;
            for (int32_t b = s; b <= e; ++b) {
                flattened[2 * b] = frame.re(b) * g;
                flattened[2 * b + 1] = frame.im(b) * g;
            }
            next = e + 1;
        }
        std::fill(flattened + 2 * next, flattened + 2 * bins, 0.0f);
    }

    BlobInPin spectrumIn;
    BoolInPin flattenOn;
    BlobOutPin envelopeOut;
    BlobOutPin flattenedOut;

    float magnitude[MAX_FRAME_BINS];
    PeakLobes lobes;
    float topPosition[MAX_FRAME_BINS];  // display position of each lobe's top
    RangeMaxTree tree;                  // over topPosition
    float envelope[FRAME_BUFFER_FLOATS];  // only real parts are written
    float flattened[FRAME_BUFFER_FLOATS];
    bool flatten = false;
};

}  // namespace

QSM_REGISTER_DSP_MODULE(EnvExtr, W16("EnvExtr"));

#pragma once
// The hop grid of a frame generator: a frame is due at every sample where the
// samples counted since the previous frame reach the hop (N / overlap). The
// clock jumps from one due sample to the next, so a piece of audio costs one
// step per frame, not one per sample.
//
// Real-time contract: two integers inside the module object; nothing
// allocates, and advance() calls due() once per frame due.
#include <algorithm>
#include <cstdint>

class HopClock {
public:
    // 0 (size or overlap unknown) stops the grid. The count since the last
    // frame is kept; it restarts if it no longer fits the new hop.
    void setHop(int32_t hop) {
        hop_ = hop > 0 ? hop : 0;
        if (counter_ >= hop_) counter_ = 0;
    }
    // The next frame is due at the next sample processed.
    void restart() { counter_ = 0; }
    int32_t hop() const { return hop_; }
    bool running() const { return hop_ > 0; }

    // Calls due(s) for each sample s of [0, sampleFrames) at which a frame is
    // due, in order; the grid runs on whatever due() does.
    template <class Due>
    void advance(int32_t sampleFrames, Due&& due) {
        if (hop_ <= 0) return;
        int32_t s = 0;
        while (s < sampleFrames) {
            if (counter_ == 0) due(s);
            const int32_t step = std::min(sampleFrames - s, hop_ - counter_);
            s += step;
            counter_ += step;
            if (counter_ == hop_) counter_ = 0;
        }
    }

private:
    int32_t hop_ = 0;
    int32_t counter_ = 0;
};

// The DSP half shared by the phase and spectrum analysers: takes frames on
// its blob input and forwards each one that passes the frame-size check to
// its blob output (the frame source of the display), no more often than the
// chosen refresh rate allows; a frame that comes too soon after the last
// forwarded one is dropped, not delayed; the first valid frame always goes
// out, however long after the library's load it comes. It publishes the host's sample rate
// for the displays (analyzer_sample_rate.h); the two analysers differ only in
// when they ask for it.
//
// Pins: 0 frame in (blob), 1 refresh rate (list: 1, 2, 4, 10 frames per
// second, unlimited), 2 frame out (blob).
//
// Real-time contract: nothing allocates but the output blob when the frame
// size changes; no lock, no I/O.
#pragma once

#include <cstdint>

#include "plugin_framework/dsp/mp_base.h"

// Frames per second by refresh-rate index; -1 is unlimited.
constexpr int32_t ANALYZER_FRAME_RATE_COUNT = 5;
extern const int32_t ANALYZER_FRAME_RATES[ANALYZER_FRAME_RATE_COUNT];

class AnalyzerDsp : public MpBase {
public:
    enum class RatePublishing {
        EveryCall,      // on every call, whichever pin changed, before anything else
        WithEachFrame,  // only when a frame arrived, before its size check
    };

    explicit AnalyzerDsp(RatePublishing publishing);

    void onPinsChanged() override;

private:
    void publishSampleRate();
    void forwardFrame();

    BlobInPin frameIn;
    ListInPin refreshRate;
    BlobOutPin frameOut;
    RatePublishing publishing_;
    uint32_t lastSendTime = 0;
    bool sentAny = false;  // until the first frame goes out, lastSendTime means nothing
    // Starts at the rate of the list pin's default entry; an index outside the
    // table keeps the previous rate.
    int32_t framesPerSecond = ANALYZER_FRAME_RATES[0];
};

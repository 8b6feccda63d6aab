/*
 * Forwards frames from the input blob pin to the output blob pin, no faster than the rate chosen
 * on the list pin, and publishes the host's sample rate either on every call or only with a frame,
 * as chosen at construction. The rate is updated before the frame is forwarded, so a frame
 * arriving in the same call as a rate change is throttled at the new rate.
 */
#include "displays/analyzer_dsp.h"

#include <cstring>

#include "displays/analyzer_clock.h"
#include "displays/analyzer_sample_rate.h"
#include "plugin_framework/wire/result_codes.h"
#include "spectral/core/frame_format.h"

const int32_t ANALYZER_FRAME_RATES[ANALYZER_FRAME_RATE_COUNT] = {1, 2, 4, 10, -1};

AnalyzerDsp::AnalyzerDsp(RatePublishing publishing) : publishing_(publishing) {
    registerPin(0, &frameIn);
    registerPin(1, &refreshRate);
    registerPin(2, &frameOut);
}

void AnalyzerDsp::onPinsChanged() {
    if (publishing_ == RatePublishing::EveryCall) publishSampleRate();
    if (refreshRate.updated && refreshRate.value >= 0 && refreshRate.value < ANALYZER_FRAME_RATE_COUNT)
        framesPerSecond = ANALYZER_FRAME_RATES[refreshRate.value];
    if (!frameIn.updated) return;
    if (publishing_ == RatePublishing::WithEachFrame) publishSampleRate();
    forwardFrame();
}

void AnalyzerDsp::publishSampleRate() {
    gmpi::IAudioHost* host = audioHost();
    if (!host) return;
    float rate = 0.0f;
    // A failed query, or an answer that is not a usable rate, publishes nothing.
    if (host->querySampleRate(&rate) == gmpi::RC_OK) publishAnalyzerSampleRate(rate);
}

void AnalyzerDsp::forwardFrame() {
    const int32_t size = frameIn.value.byteCount();
    if (!isValidFrameSize(size)) return;
    const uint32_t now = analyzerClockMs();
    // The minimum gap is 1000 / framesPerSecond ms: at 4 frames per second it is 250 ms, so a
    // frame arriving 200 ms after the last one sent is dropped. An unlimited rate (-1) skips the
    // check before the division is reached.
    if (sentAny && framesPerSecond != -1 &&
        analyzerElapsedMs(now, lastSendTime) < static_cast<uint32_t>(1000 / framesPerSecond))
        return;
    // Only a sent frame moves the time mark, so dropped frames never push the next allowed send
    // further away.
    lastSendTime = now;
    sentAny = true;
    // The whole bins are copied; the 0..7 trailing bytes of a valid size go
    // out as zeros.
    const int32_t binBytes = frameBinsForSize(size) * BYTES_PER_BIN;
    frameOut.value.setByteCount(size);
    std::memcpy(frameOut.value.bytes(), frameIn.value.bytes(), static_cast<size_t>(binBytes));
    std::memset(frameOut.value.bytes() + binBytes, 0, static_cast<size_t>(size - binBytes));
    frameOut.transmitValueAt(-1);
}

#include "plugin_framework/dsp/mp_base.h"

#include <algorithm>

void MpBase::runBlock(int32_t sampleFrames, const gmpi::BlockEvent* events) {
    try {
        runBlockUnguarded(sampleFrames, events);
    } catch (...) {
        // No exception crosses the host boundary; the rest of the block is lost.
        // A piece cut short by the exception must not leave the object
        // believing it is still before an event time (it would never sleep).
        lastSubBlock = true;
    }
}

void MpBase::runBlockUnguarded(int32_t sampleFrames, const gmpi::BlockEvent* events) {
    if (sampleFrames < 0) sampleFrames = 0;
    blockPosition = 0;
    int32_t start = 0;
    int32_t remaining = sampleFrames;
    const gmpi::BlockEvent* event = events;

    while (event) {
        // Offsets outside the block are held inside it: the host's buffers
        // are never processed past their end.
        const int32_t t = std::clamp(event->sampleOffset, int32_t(0), sampleFrames);
        if (t - start > 0) {
            lastSubBlock = false;
            callCurrent(start, t - start);
            lastSubBlock = true;
            remaining -= t - start;
            if (remaining == 0) return;  // events stamped at the block's end are not dispatched
            start = t;
        }
        blockPosition = t;

        // The group: every consecutive event at the same (held) time.
        const gmpi::BlockEvent* groupEnd = event;
        while (groupEnd && std::clamp(groupEnd->sampleOffset, int32_t(0), sampleFrames) == t)
            groupEnd = groupEnd->next;

        bool changed = false;
        for (auto* e = event; e != groupEnd; e = e->next) {
            routeTakeEvent(e);
            if (e->type >= gmpi::EV_PIN_VALUE && e->type <= gmpi::EV_STREAM_OFF) changed = true;
        }
        for (auto* e = event; e != groupEnd; e = e->next) routeNotify(e);
        if (changed) onPinsChanged();
        for (auto* e = event; e != groupEnd; e = e->next) routeFinishEvent(e);
        event = groupEnd;
    }
    callCurrent(start, remaining);
}

void MpBase::setProcessFunction(ProcessFunction f) {
    if (currentProcess == savedProcess) currentProcess = f;
    savedProcess = f;
}

void MpBase::setSleepMode(bool sleep) {
    if (sleep) {
        sleepMode = 1;
        currentProcess = &MpBase::processUntilSleep;
    } else {
        sleepMode = 0;
    }
}

void MpBase::pinStreamingChanged(bool streaming) {
    streamingPins += streaming ? 1 : -1;
    if (streamingPins == 0 || sleepMode == 1)
        currentProcess = &MpBase::processUntilSleep;
    else
        currentProcess = savedProcess;
}

void MpBase::processUntilSleep(int32_t pos, int32_t count) {
    for (;;) {
        const bool sleepReady = (sleepMode == -1 && streamingPins == 0) || sleepMode == 1;
        if (!sleepReady) {
            currentProcess = savedProcess;
            if (count > 0) (this->*savedProcess)(pos, count);
            return;
        }
        if (sleepCountdown <= 0) {
            if (lastSubBlock) {
                if (host) host->requestSleep();
                return;  // the rest of this piece is not processed
            }
            // A piece that ends at an event time is processed whole; the
            // request waits for the block's last piece.
            sleepCountdown = count;
        }
        if (count == 0) return;
        const int32_t n = std::min(sleepCountdown, count);
        sleepCountdown -= n;
        (this->*savedProcess)(pos, n);
        pos += n;
        count -= n;
    }
}

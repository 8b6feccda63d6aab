/*
 * Implements the module base: host reference counting and interface lookup, the pin map, and the
 * block loop that cuts each block at its event times. runBlock guards runBlockUnguarded, which
 * alternates between two steps: running the current process function over the stretch before an
 * event time, and routing that time's events through the take, notify and finish passes, with one
 * onPinsChanged call between notify and finish. The current process function is either the
 * module's own or processUntilSleep, which spends the host's sleep countdown; setSleepMode,
 * setProcessFunction and pinStreamingChanged choose between them.
 */
#include "plugin_framework/dsp/mp_base.h"

#include <algorithm>

MpBase::~MpBase() {
    if (host) host->release();
}

// Both the plugin id and the unknown id map to the IMpPlugin base; each success adds one reference
// that the caller must release.
int32_t MpBase::queryInterface(const gmpi::MpGuid& iid, void** out) {
    if (!out) return gmpi::RC_FAILED;
    *out = nullptr;
    if (gmpi::guidEquals(iid, gmpi::MP_IID_PLUGIN2)) {
        *out = static_cast<gmpi::IMpPlugin2*>(this);
    } else if (gmpi::guidEquals(iid, gmpi::MP_IID_PLUGIN) || gmpi::guidEquals(iid, gmpi::MP_IID_UNKNOWN)) {
        *out = static_cast<gmpi::IMpPlugin*>(this);
    } else {
        return gmpi::RC_UNSUPPORTED;
    }
    addRef();
    return gmpi::RC_OK;
}

int32_t MpBase::release() {
    // Once the count reaches 0 the object deletes itself, so no member may be touched after that
    // branch runs.
    if (--refCount == 0) {
        delete this;
        return 0;
    }
    return refCount;
}

int32_t MpBase::attachHost(gmpi::IMpUnknown* newHost) {
    // The previous host is dropped first, so a null host or a failed query leaves the object
    // without a host, and every later host call is skipped.
    if (host) {
        host->release();
        host = nullptr;
    }
    if (!newHost) return gmpi::RC_FAILED;
    try {
        return newHost->queryInterface(gmpi::MP_IID_AUDIO_HOST, reinterpret_cast<void**>(&host));
    } catch (...) {
        host = nullptr;
        return gmpi::RC_FAILED;
    }
}

int32_t MpBase::attachPinBuffer(int32_t pinIndex, float* buffer) {
    MpPinBase* pin = findPin(pinIndex);
    if (!pin) return gmpi::RC_FAILED;
    pin->attachBuffer(buffer);
    return gmpi::RC_OK;
}

MpPinBase* MpBase::findPin(int32_t pinIndex) const {
    auto found = pins.find(pinIndex);
    return found == pins.end() ? nullptr : found->second;
}

void MpBase::registerPin(int32_t pinIndex, MpPinBase* pin, PinCallback callback) {
    // A null pin or a duplicate index is ignored without initialising the pin, so that pin's owner
    // stays null.
    if (!pin || pins.count(pinIndex)) return;  // an index keeps its first pin
    pin->initialise(this, pinIndex, callback);
    pins.emplace(pinIndex, pin);
}

void MpBase::transmitOutputs() {
    for (auto& entry : pins)
        if (entry.second->directionId() == gmpi::DR_OUT) entry.second->transmitValue();
}

void MpBase::reloadSleepCountdown() {
    if (host) host->loadSleepCountdown(&sleepCountdown);
}

float MpBase::querySampleRate(float fallback) const {
    float rate = fallback;
    if (host) host->querySampleRate(&rate);
    return rate;
}

void MpBase::routeTakeEvent(const gmpi::BlockEvent* event) {
    if (event->type < gmpi::EV_PIN_VALUE || event->type > gmpi::EV_PIN_AUX) return;
    if (MpPinBase* pin = findPin(event->pinIndex)) pin->takeEvent(event);
}

void MpBase::routeNotify(const gmpi::BlockEvent* event) {
    if (event->type == gmpi::EV_SEND_OUTPUTS) {
        transmitOutputs();
        return;
    }
    if (event->type < gmpi::EV_PIN_VALUE || event->type > gmpi::EV_PIN_AUX) return;
    if (MpPinBase* pin = findPin(event->pinIndex)) pin->notifyOwner(event);
}

void MpBase::routeFinishEvent(const gmpi::BlockEvent* event) {
    if (event->type < gmpi::EV_PIN_VALUE || event->type > gmpi::EV_PIN_AUX) return;
    if (MpPinBase* pin = findPin(event->pinIndex)) pin->finishEvent(event);
}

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
    // Example: 64 frames with events at 10, 10 and 70. The stretch 0..10 runs and both events at
    // 10 form one group. The event at 70 is held at 64, so the stretch 10..64 runs, remaining
    // reaches 0 and the loop returns with that event undispatched.
    if (sampleFrames < 0) sampleFrames = 0;
    blockPosition = 0;
    int32_t start = 0;
    int32_t remaining = sampleFrames;
    const gmpi::BlockEvent* event = events;

    while (event) {
        // Offsets outside the block are held inside it: the host's buffers
        // are never processed past their end.
        const int32_t t = std::clamp(event->sampleOffset, int32_t(0), sampleFrames);
        // lastSubBlock is false only while a piece that ends at an event time runs, which keeps
        // processUntilSleep from requesting sleep in mid-block.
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

        // Every take finishes before any notify, so a callback sees all the values of its time;
        // finish clears the updated flags only after onPinsChanged.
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
    // While the sleep routine is installed it stays installed and only the saved function changes;
    // otherwise the new function becomes current at once.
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
    // This is a counter, not a flag: with two streaming pins, one stop leaves it at 1 and the
    // saved function stays current.
    streamingPins += streaming ? 1 : -1;
    if (streamingPins == 0 || sleepMode == 1)
        currentProcess = &MpBase::processUntilSleep;
    else
        currentProcess = savedProcess;
}

void MpBase::processUntilSleep(int32_t pos, int32_t count) {
    for (;;) {
        // Example: countdown 100, 256 frames, no events and no streaming pin. 100 samples run and
        // the countdown reaches 0; the loop then sees lastSubBlock true, requests sleep and leaves
        // samples 100..255 unprocessed.
        const bool sleepReady = (sleepMode == -1 && streamingPins == 0) || sleepMode == 1;
        if (!sleepReady) {
            // Once streaming resumes, the routine uninstalls itself and hands the rest of the
            // piece to the saved function.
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

void MpBase::inputStopped() {
    // The countdown is only ever raised to 1, so a countdown that is already running is never
    // shortened.
    if (sleepCountdown < 1) sleepCountdown = 1;
}

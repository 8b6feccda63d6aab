/*
 * Gives pins their out-of-line behaviour. Pins forward callbacks to their owner, send values to
 * the owner's audio host at the owner's current block position, and report streaming changes to
 * the owner, which keeps the sleep state.
 */
#include "plugin_framework/dsp/mp_pin.h"

#include "plugin_framework/dsp/mp_base.h"

void MpPinBase::notifyOwner(const gmpi::BlockEvent* event) {
    if (callback_ && owner_) (owner_->*callback_)(event);
}

void MpPinBase::initialise(MpBase* owner, int32_t index, PinCallback callback) {
    owner_ = owner;
    pinIndex_ = index;
    callback_ = callback;
    // Only inputs receive a default callback; an output registered without a callback never
    // notifies its owner.
    if (!callback_ && directionId() == gmpi::DR_INPUT) defaultCallback(&callback_);
}

int32_t MpPinBase::sendToHost(int32_t size, const void* bytes, int32_t blockPosition) {
    if (!owner_) return gmpi::RC_FAILED;
    gmpi::IAudioHost* host = owner_->audioHost();
    if (!host) return gmpi::RC_FAILED;
    if (blockPosition == -1) blockPosition = owner_->currentBlockPosition();
    return host->deliverOutput(blockPosition, pinIndex_, size, bytes);
}

void AudioInPin::takeEvent(const gmpi::BlockEvent* event) {
    if (event->type != gmpi::EV_STREAM_ON && event->type != gmpi::EV_STREAM_OFF) return;
    updated = true;
    const bool now = event->type == gmpi::EV_STREAM_ON;
    // pinStreamingChanged is called only on a real change, because the owner counts the streaming
    // pins.
    if (now != streaming) {
        streaming = now;
        if (owner_) owner_->pinStreamingChanged(now);
    }
    // Every stream event that leaves this input stopped raises the owner's countdown, including a
    // repeated stop.
    if (!streaming && owner_) owner_->inputStopped();
}

void AudioInPin::finishEvent(const gmpi::BlockEvent* event) {
    if (event->type == gmpi::EV_STREAM_ON || event->type == gmpi::EV_STREAM_OFF) updated = false;
}

float AudioInPin::sampleAt(int32_t blockPosition) const {
    if (!buffer) return 0.0f;
    if (blockPosition < 0) blockPosition = owner_ ? owner_->currentBlockPosition() : 0;
    return buffer[blockPosition];
}

void AudioOutPin::announceStreaming(bool isStreaming, int32_t blockPosition) {
    if (!owner_) return;
    if (blockPosition == -1) blockPosition = owner_->currentBlockPosition();
    // The host is told on every call, even when the state is unchanged; only the owner's counter
    // depends on a change.
    if (isStreaming != streaming) {
        streaming = isStreaming;
        owner_->pinStreamingChanged(isStreaming);
    }
    gmpi::IAudioHost* host = owner_->audioHost();
    if (!host) return;
    if (!streaming) owner_->reloadSleepCountdown();
    host->deliverStreaming(blockPosition, pinIndex_, streaming ? 1 : 0);
}

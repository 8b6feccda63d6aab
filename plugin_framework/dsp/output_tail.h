#pragma once
// OutputTail: the streaming state of an audio output that still has sound to
// play when the module's inputs stop streaming (a convolution's response to
// the last samples that came in).
//
// While an input streams, the module runs as always and this does nothing.
// When the last input stops with samples still pending, the output is
// announced streaming, so that the base keeps calling the process function
// (on the inputs as the host holds them), for exactly the pending samples.
// The last of them depends on held input only: the output is announced not
// streaming at that sample and holds its value from there, and the base lets
// the object sleep. It holds until an input streams again. With nothing
// pending the stop changes nothing: the base sleeps as it always did.
//
// Real-time contract: a few integer operations per call; no allocation.
#include <cstdint>

#include "plugin_framework/dsp/mp_pin.h"

class OutputTail {
public:
    // From onPinsChanged, with whether any input streams now and the samples
    // the output would still have to play, from the current one and counting
    // the last, should none stream any more.
    void inputsChanged(bool anyInputStreams, int32_t pendingSamples, AudioOutPin& out) {
        const bool stopped = inputsStreamed_ && !anyInputStreams;
        inputsStreamed_ = anyInputStreams;
        if (anyInputStreams) {
            state_ = RUNNING;
            return;
        }
        if (!stopped) return;
        if (pendingSamples > 0) {
            if (!out.streaming) out.announceStreaming(true, -1);
            state_ = TAIL;
            left_ = pendingSamples;
        } else if (out.streaming) {
            // Announced by an earlier tail that an input interrupted; the
            // module's output is steady now.
            out.announceStreaming(false, -1);
        }
    }

    // The module restarted its running state during a tail: the tail plays
    // `pendingSamples` from the current sample on.
    void restart(int32_t pendingSamples) {
        if (state_ == TAIL) left_ = pendingSamples;
    }

    // The output holds heldValue() (the tail has ended).
    bool holding() const { return state_ == HELD; }
    float heldValue() const { return held_; }
    // The module wrote output sample y at `blockPosition`: true when that was
    // the tail's last sample (the module holds y for the rest of the piece).
    bool played(float y, int32_t blockPosition, AudioOutPin& out) {
        if (state_ != TAIL || --left_ > 0) return false;
        state_ = HELD;
        held_ = y;
        out.announceStreaming(false, blockPosition);
        return true;
    }

private:
    enum State : int32_t { RUNNING, TAIL, HELD };
    State state_ = RUNNING;
    bool inputsStreamed_ = false;
    int32_t left_ = 0;
    float held_ = 0.0f;
};

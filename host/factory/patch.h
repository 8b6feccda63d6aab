#pragma once
// Spectral-pack objects wired into a patch. Objects run in the host core's
// run order (host/core/run_order.h): each object runs after the objects that
// feed it, ties in the order they were added. Within a block, an output value becomes an EV_PIN_VALUE event
// at the same block position for every input connected to it (the host keeps
// its own copy of the bytes); an audio output feeds the audio inputs
// connected to it and its streaming announcements become EV_STREAM_ON/OFF
// events. A connection back to an object that already ran (a loop) arrives in
// the next block, at its start.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/factory/dsp_instance.h"

namespace standin {

class Patch {
public:
    // Fills n samples of an external audio source.
    using AudioSource = std::function<void(float* out, int32_t n)>;

    explicit Patch(const FactoryLibrary& library, DspOptions options = {});

    int32_t add(const std::string& moduleId);
    // Throws std::invalid_argument for an unknown object or a pin whose
    // direction does not fit.
    void connect(int32_t fromObject, int32_t outPin, int32_t toObject, int32_t inPin);
    // Feeds an audio input from outside; it streams from the first block on.
    void feed(int32_t object, int32_t inPin, AudioSource source);
    void setValue(int32_t object, int32_t pin, const std::vector<uint8_t>& bytes);

    void run(int32_t sampleFrames);
    // Forgets the host records that run() has already delivered, so that a
    // long render does not keep every frame it ever sent.
    void discardDeliveredRecords();

    DspInstance& object(int32_t index) { return *objects_.at(static_cast<size_t>(index)); }
    size_t size() const { return objects_.size(); }
    float* audio(int32_t object, int32_t pin) { return this->object(object).audio(pin); }

private:
    struct Connection {
        int32_t from, outPin, to, inPin;
        bool audio;
    };
    struct Feed {
        int32_t object, pin;
        AudioSource source;
        bool started = false;
    };

    const FactoryLibrary& library_;
    DspOptions options_;
    std::vector<std::unique_ptr<DspInstance>> objects_;
    std::vector<Connection> connections_;
    std::vector<Feed> feeds_;
    std::vector<size_t> recordsSeen_;
    std::vector<int32_t> order_;  // objects in running order
    std::vector<int32_t> rank_;   // position of each object in order_
    bool orderDirty_ = true;

    void computeOrder();
};

}  // namespace standin
